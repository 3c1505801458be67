# The Windows builds, made by the host build as external projects from this
# same source tree with the toolchains in cmake/toolchains/, and the files of
# the driver's own delivery (or their stand-ins) that the payload carries.
#
# For the payload packer:
#   QEL_WINDOWS_ARCHES                 x86;x64;arm;arm64
#   QEL_PAYLOAD_FOLDER_<arch>          i386, amd64, arm, arm64
#   QEL_WINDOWS_BUILD_DIR_<arch>       build tree of that processor
#   QEL_QELCLICK_EXE_<arch>            qelclick.exe (payload <folder>/qelremove.exe)
#   QEL_QELWIZARD_EXE_<arch>           qelwizard.exe   } from QEL_DRIVER_DELIVERY,
#   QEL_QELREND6_DLL_<arch>            qelrend6.dll    } or the stand-ins built
#   QEL_QELREND6UI_DLL_<arch>          qelrend6ui.dll  } with qelclick
#   QEL_QELREND6_DAT, QEL_QELREND6_CAT dat/qelrend6.dat and qelrend6.cat
#   QEL_QELPACK_INF                    qelpack.inf: the delivery's when it has
#                                      one, else package/qelpack.inf
#   QEL_SETUP_EXE                      setup.exe of the win-setup build
#   QEL_MSI_CUSTOM_ACTION_x86          qelmsica.dll, the MSI's custom actions
#
# Release builds (tools/release/release.py) also set QEL_SOURCE_DATE_EPOCH
# (the commit's time: PE time stamps and the times of the payload's built
# entries) and QEL_PAYLOAD_SIGN_COMMAND (signs the qelclick builds that go
# into the payload).
#
# Targets: windows_build_<arch> (one per processor), windows_builds (all
# four; the payload depends on it), windows_build_setup (setup.exe, built
# after the host target that compiles setup.res).
#
# QEL_WINDOWS_BUILDS_FROM names another host build tree whose Windows builds
# this one uses instead of making its own: the sanitizer build runs the same
# Windows programs as the plain build, so they are built once, by the plain
# build, which this build asks to bring them up to date.
include(ExternalProject)

option(QEL_BUILD_WINDOWS "Build the Windows programs as part of the host build" ON)
set(QEL_DRIVER_DELIVERY "" CACHE PATH
  "Folder with the driver's own delivery, laid out like the package: <arch folder>/qelwizard.exe, \
<arch folder>/qelrend6.dll, <arch folder>/qelrend6ui.dll, dat/qelrend6.dat, qelrend6.cat \
(and qelpack.inf, which the package then takes instead of package/qelpack.inf). \
Empty: the package carries stand-ins.")
# A build of one commit makes the same bytes in every folder, at every time
# and in every time zone when this holds the commit's time: the PE headers'
# time stamps and the payload's entries for the files this build makes take
# it instead of the time of the build.
set(QEL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}" CACHE STRING
  "Seconds since 1970 (the commit's time) for time stamps of a reproducible build; empty: the build's time")
if(NOT QEL_SOURCE_DATE_EPOCH MATCHES "^[0-9]*$")
  message(FATAL_ERROR "QEL_SOURCE_DATE_EPOCH must be seconds since 1970, not ${QEL_SOURCE_DATE_EPOCH}")
endif()
# Run as COMMAND IN OUT for each build of qelclick before it is packed.
set(QEL_PAYLOAD_SIGN_COMMAND "" CACHE STRING
  "Command (a ;-list) that signs the qelclick builds for the payload as COMMAND IN OUT; empty: unsigned")

# The builds and their folders, from the programs' own processor table: each
# row is {..., TEXT("<folder>"), TEXT("<environment>")},  // build <arch>
set(QEL_WINDOWS_ARCHES)
set(processor_table ${CMAKE_SOURCE_DIR}/common/processors.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${processor_table})
file(STRINGS ${processor_table} processor_rows REGEX "// build [a-z0-9]+$")
foreach(row IN LISTS processor_rows)
  if(NOT row MATCHES "TEXT\\(\"([a-z0-9]+)\"\\), TEXT\\(\"[^\"]*\"\\)}, +// build ([a-z0-9]+)$")
    message(FATAL_ERROR "common/processors.h: cannot read the processor row: ${row}")
  endif()
  list(APPEND QEL_WINDOWS_ARCHES ${CMAKE_MATCH_2})
  set(QEL_PAYLOAD_FOLDER_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/cmake/toolchains/win-${CMAKE_MATCH_2}.cmake)
    message(FATAL_ERROR "common/processors.h: no toolchain for the build ${CMAKE_MATCH_2}")
  endif()
endforeach()
if(NOT QEL_WINDOWS_ARCHES)
  message(FATAL_ERROR "common/processors.h: no processor rows found")
endif()

set(QEL_WINDOWS_BUILDS_FROM "" CACHE PATH
  "Host build tree whose Windows builds this build uses (empty: this build makes them)")
if(QEL_WINDOWS_BUILDS_FROM)
  get_filename_component(QEL_WINDOWS_BUILDS_FROM "${QEL_WINDOWS_BUILDS_FROM}" ABSOLUTE)
  if(QEL_WINDOWS_BUILDS_FROM STREQUAL CMAKE_BINARY_DIR)
    message(FATAL_ERROR "QEL_WINDOWS_BUILDS_FROM names this build tree itself")
  endif()
  set(QEL_WINDOWS_BUILDS_DIR ${QEL_WINDOWS_BUILDS_FROM}/windows)
else()
  set(QEL_WINDOWS_BUILDS_DIR ${CMAKE_BINARY_DIR}/windows)
endif()
foreach(arch IN LISTS QEL_WINDOWS_ARCHES)
  set(bin ${QEL_WINDOWS_BUILDS_DIR}/${arch}/bin)
  set(QEL_WINDOWS_BUILD_DIR_${arch} ${QEL_WINDOWS_BUILDS_DIR}/${arch})
  set(QEL_QELCLICK_EXE_${arch} ${bin}/qelclick.exe)
  if(QEL_DRIVER_DELIVERY)
    set(delivery ${QEL_DRIVER_DELIVERY}/${QEL_PAYLOAD_FOLDER_${arch}})
    set(QEL_QELWIZARD_EXE_${arch} ${delivery}/qelwizard.exe)
    set(QEL_QELREND6_DLL_${arch} ${delivery}/qelrend6.dll)
    set(QEL_QELREND6UI_DLL_${arch} ${delivery}/qelrend6ui.dll)
  else()
    set(QEL_QELWIZARD_EXE_${arch} ${bin}/qelwizard.exe)
    set(QEL_QELREND6_DLL_${arch} ${bin}/qelrend6.dll)
    set(QEL_QELREND6UI_DLL_${arch} ${bin}/qelrend6ui.dll)
  endif()
endforeach()
if(QEL_DRIVER_DELIVERY)
  set(QEL_QELREND6_DAT ${QEL_DRIVER_DELIVERY}/dat/qelrend6.dat)
  set(QEL_QELREND6_CAT ${QEL_DRIVER_DELIVERY}/qelrend6.cat)
  if(EXISTS ${QEL_DRIVER_DELIVERY}/qelpack.inf)
    set(QEL_QELPACK_INF ${QEL_DRIVER_DELIVERY}/qelpack.inf)
  else()
    set(QEL_QELPACK_INF ${CMAKE_SOURCE_DIR}/package/qelpack.inf)
  endif()
  foreach(arch IN LISTS QEL_WINDOWS_ARCHES)
    list(APPEND delivery_files ${QEL_QELWIZARD_EXE_${arch}} ${QEL_QELREND6_DLL_${arch}} ${QEL_QELREND6UI_DLL_${arch}})
  endforeach()
  foreach(file IN LISTS delivery_files QEL_QELREND6_DAT QEL_QELREND6_CAT)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "QEL_DRIVER_DELIVERY: ${file} is missing")
    endif()
  endforeach()
else()
  set(QEL_QELREND6_DAT ${CMAKE_SOURCE_DIR}/package/standins/qelrend6.dat)
  set(QEL_QELREND6_CAT ${CMAKE_SOURCE_DIR}/package/standins/qelrend6.cat)
  set(QEL_QELPACK_INF ${CMAKE_SOURCE_DIR}/package/qelpack.inf)
endif()
set(QEL_SETUP_EXE ${QEL_WINDOWS_BUILDS_DIR}/setup/bin/setup.exe)
# The custom actions of the MSI (msi/custom_action/), a DLL of the x86 build.
set(QEL_MSI_CUSTOM_ACTION_x86 ${QEL_WINDOWS_BUILD_DIR_x86}/bin/qelmsica.dll)

add_custom_target(windows_builds)

# The host build of the wizard stand-in.
add_subdirectory(${CMAKE_SOURCE_DIR}/package/standins ${CMAKE_BINARY_DIR}/package/standins)

# The host target that compiles a resources file the Windows builds link.
function(qel_host_resources_target res_file out_target)
  get_property(res_target GLOBAL PROPERTY "QEL_RES_TARGET:${res_file}")
  if(NOT res_target OR NOT TARGET ${res_target})
    message(FATAL_ERROR "No host target compiles ${res_file}, which the Windows builds link")
  endif()
  set(${out_target} ${res_target} PARENT_SCOPE)
endfunction()

function(qel_add_windows_build name toolchain build_dir)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "CACHE_ARGS;DEPENDS;BYPRODUCTS")
  ExternalProject_Add(${name}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${build_dir}
    PREFIX ${QEL_WINDOWS_BUILDS_DIR}/${name}-steps
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchains/${toolchain}
    CMAKE_CACHE_ARGS
      -DCMAKE_BUILD_TYPE:STRING=MinSizeRel
      -DQEL_USB_VENDOR_ID:STRING=${QEL_USB_VENDOR_ID}
      -DQEL_HOST_BUILD_DIR:PATH=${CMAKE_BINARY_DIR}
      -DQEL_SOURCE_DATE_EPOCH:STRING=${QEL_SOURCE_DATE_EPOCH}
      ${arg_CACHE_ARGS}
    DEPENDS ${arg_DEPENDS}
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${arg_BYPRODUCTS})
endfunction()

# The Windows builds of the tree QEL_WINDOWS_BUILDS_FROM, brought up to date
# by one build of that tree (configured with the host preset's settings when
# it has no cache yet); the targets of this tree stand for them.
function(qel_use_windows_builds_from from)
  set(outputs ${QEL_SETUP_EXE})
  foreach(arch IN LISTS QEL_WINDOWS_ARCHES)
    list(APPEND outputs ${QEL_QELCLICK_EXE_${arch}} ${QEL_WINDOWS_BUILD_DIR_${arch}}/bin/qelwizard.exe
      ${QEL_WINDOWS_BUILD_DIR_${arch}}/bin/qelrend6.dll ${QEL_WINDOWS_BUILD_DIR_${arch}}/bin/qelrend6ui.dll
      ${QEL_MSI_CUSTOM_ACTION_${arch}})
  endforeach()
  add_custom_target(windows_builds_from_host
    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
      ${CMAKE_COMMAND} -DFROM=${from} -DSOURCE=${CMAKE_SOURCE_DIR} -DVENDOR=${QEL_USB_VENDOR_ID}
      -P ${CMAKE_SOURCE_DIR}/cmake/windows_builds_from.cmake
    BYPRODUCTS ${outputs}
    COMMENT "Bringing the Windows builds of ${from} up to date"
    VERBATIM)
  foreach(arch IN LISTS QEL_WINDOWS_ARCHES)
    add_custom_target(windows_build_${arch})
    add_dependencies(windows_build_${arch} windows_builds_from_host)
    add_dependencies(windows_builds windows_build_${arch})
  endforeach()
  add_custom_target(windows_build_setup)
  add_dependencies(windows_build_setup windows_builds_from_host)
endfunction()

# Run once the whole host tree is read, so the resource targets exist.
function(qel_add_windows_builds)
  if(QEL_WINDOWS_BUILDS_FROM)
    qel_use_windows_builds_from(${QEL_WINDOWS_BUILDS_FROM})
    return()
  endif()
  qel_host_resources_target("${QEL_QELCLICK_RES}" qelclick_res_target)
  foreach(arch IN LISTS QEL_WINDOWS_ARCHES)
    qel_add_windows_build(windows_build_${arch} win-${arch}.cmake ${QEL_WINDOWS_BUILD_DIR_${arch}}
      CACHE_ARGS -DQEL_QELCLICK_RES:FILEPATH=${QEL_QELCLICK_RES}
      DEPENDS ${qelclick_res_target}
      BYPRODUCTS ${QEL_QELCLICK_EXE_${arch}} ${QEL_WINDOWS_BUILD_DIR_${arch}}/bin/qelwizard.exe
        ${QEL_WINDOWS_BUILD_DIR_${arch}}/bin/qelrend6.dll ${QEL_WINDOWS_BUILD_DIR_${arch}}/bin/qelrend6ui.dll
        ${QEL_MSI_CUSTOM_ACTION_${arch}})
    add_dependencies(windows_builds windows_build_${arch})
  endforeach()

  qel_host_resources_target("${QEL_SETUP_RES}" setup_res_target)
  qel_add_windows_build(windows_build_setup mingw-setup.cmake ${QEL_WINDOWS_BUILDS_DIR}/setup
    CACHE_ARGS -DQEL_SETUP_RES:FILEPATH=${QEL_SETUP_RES}
    DEPENDS ${setup_res_target}
    BYPRODUCTS ${QEL_SETUP_EXE})
endfunction()

if(QEL_BUILD_WINDOWS)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qel_add_windows_builds)
endif()
