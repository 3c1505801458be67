# Windows builds, cross-compiled on Linux with a toolchain file from
# cmake/toolchains/. Two kinds:
#  - freestanding (win-x86, win-x64, win-arm, win-arm64): qelclick.exe and the
#    stand-ins of the driver's delivery, with clang and lld, the mingw-w64 SDK
#    headers, no C runtime and import libraries made from
#    platform/windows/imports/;
#  - setup (win-setup): setup.exe with mingw-w64's GCC and static zlib.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

include(${CMAKE_SOURCE_DIR}/cmake/resources.cmake)
# resources.cmake points at the host build's compiled resources; a path given
# on the command line wins.
foreach(res IN ITEMS QEL_QELCLICK_RES QEL_SETUP_RES)
  set(default_res "${${res}}")
  unset(${res})
  set(${res} "${default_res}" CACHE FILEPATH "Compiled resources (.res) linked into the Windows build")
endforeach()

# A release build: no build folder in the binaries, and PE time stamps from
# the commit's time, so that every build of one commit gives the same bytes.
set(QEL_SOURCE_DATE_EPOCH "" CACHE STRING "Seconds since 1970 for the PE time stamps; empty: the build's time")
if(QEL_SOURCE_DATE_EPOCH)
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endif()

if(QEL_WINDOWS_BUILD STREQUAL "setup")
  add_subdirectory(${CMAKE_SOURCE_DIR}/setup ${CMAKE_BINARY_DIR}/setup)
  return()
endif()
if(NOT QEL_WINDOWS_BUILD STREQUAL "freestanding")
  message(FATAL_ERROR "Configure the Windows builds with a toolchain file from cmake/toolchains/")
endif()

set(CMAKE_C_STANDARD_LIBRARIES "")
set(CMAKE_CXX_STANDARD_LIBRARIES "")
add_compile_options(-nostdlibinc "SHELL:-isystem ${QEL_MINGW_INCLUDE}" -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-stack-protector -Wall -Wextra -Wno-unused-parameter)
add_link_options(-s LINKER:--dynamicbase LINKER:--nxcompat)
if(QEL_SOURCE_DATE_EPOCH)
  add_link_options(LINKER:-Xlink=-timestamp:${QEL_SOURCE_DATE_EPOCH})
endif()
if(QEL_WINDOWS_ARCH STREQUAL "x64" OR QEL_WINDOWS_ARCH STREQUAL "arm64")
  add_link_options(LINKER:--high-entropy-va)
endif()
# Windows 10 for every processor. The programs keep the DLLs they import
# to System32 through the DependentLoadFlags of their load configuration,
# which the loader honours from Windows 10 1607 on; before Windows 10 the
# loader refuses an image that asks for subsystem 10.0, so that a copy
# started from Downloads never loads a winspool.drv, newdev.dll,
# comctl32.dll or cfgmgr32.dll put beside it there.
add_link_options(LINKER:--major-os-version,10 LINKER:--minor-os-version,0
  LINKER:--major-subsystem-version,10 LINKER:--minor-subsystem-version,0)

file(GLOB QEL_IMPORT_TABLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/windows/imports/*.def)
set(QEL_IMPORT_SCRIPT ${CMAKE_SOURCE_DIR}/platform/windows/make_import_libraries.cmake)

# What every module brings instead of a C runtime, and the process entry and
# load configuration of the programs.
add_library(qel_windows_runtime OBJECT
  ${CMAKE_SOURCE_DIR}/platform/windows/memory.cpp
  ${CMAKE_SOURCE_DIR}/platform/windows/stack_probe.cpp
  ${CMAKE_SOURCE_DIR}/platform/windows/arm_division.cpp)
add_library(qel_windows_entry OBJECT ${CMAKE_SOURCE_DIR}/platform/windows/entry.cpp
  ${CMAKE_SOURCE_DIR}/platform/windows/load_config.cpp)
# Plain code shared by the programs.
file(GLOB QEL_COMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/common/*.cpp)
add_library(qel_windows_common OBJECT ${QEL_COMMON_SOURCES})
foreach(lib IN ITEMS qel_windows_runtime qel_windows_entry qel_windows_common)
  target_include_directories(${lib} PRIVATE ${CMAKE_SOURCE_DIR})
endforeach()

# qel_add_windows_module(<target> PROGRAM|DLL SOURCES <file>...
#                        [OBJECTS <object library>...]
#                        [OUTPUT_NAME <name>] [RESOURCES <res>...])
# A GUI program (entry wWinMainCRTStartup, calls wWinMain) or a DLL (entry
# _DllMainCRTStartup, exports marked __declspec(dllexport)), made of its
# sources and the objects of the OBJECTS libraries. Its import libraries
# hold exactly the functions its objects call.
function(qel_add_windows_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PROGRAM;DLL" "OUTPUT_NAME" "SOURCES;OBJECTS;RESOURCES")
  if(NOT arg_PROGRAM AND NOT arg_DLL)
    message(FATAL_ERROR "qel_add_windows_module(${target}): PROGRAM or DLL is required")
  endif()
  add_library(${target}_objects OBJECT ${arg_SOURCES})
  target_include_directories(${target}_objects PRIVATE ${CMAKE_SOURCE_DIR})

  set(object_libraries ${target}_objects ${arg_OBJECTS} qel_windows_runtime)
  if(arg_PROGRAM)
    list(APPEND object_libraries qel_windows_entry qel_windows_common)
  endif()
  set(objects "")
  foreach(lib IN LISTS object_libraries)
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()

  set(import_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_imports)
  set(object_list ${import_dir}/objects.txt)
  set(response_file ${import_dir}/libraries.rsp)
  file(GENERATE OUTPUT ${object_list} CONTENT "$<JOIN:${objects},\n>\n")
  add_custom_command(OUTPUT ${response_file}
    COMMAND ${CMAKE_COMMAND} -DMODULE=${target} -DOBJECT_LIST=${object_list}
      "-DTABLES=${QEL_IMPORT_TABLES}" -DMACHINE=${QEL_DLLTOOL_MACHINE}
      -DNM=${QEL_LLVM_NM} -DOBJDUMP=${QEL_LLVM_OBJDUMP} -DDLLTOOL=${QEL_LLVM_DLLTOOL} -DOUT_DIR=${import_dir}
      -DRESPONSE_FILE=${response_file} -P ${QEL_IMPORT_SCRIPT}
    DEPENDS ${objects} ${object_list} ${QEL_IMPORT_TABLES} ${QEL_IMPORT_SCRIPT}
    COMMENT "Making the import libraries of ${target}"
    VERBATIM)
  add_custom_target(${target}_imports DEPENDS ${response_file})
  add_dependencies(${target}_imports ${object_libraries})

  if(arg_PROGRAM)
    add_executable(${target} WIN32 ${objects})
    target_link_options(${target} PRIVATE LINKER:--entry,wWinMainCRTStartup)
  else()
    add_library(${target} SHARED ${objects})
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
    if(QEL_WINDOWS_ARCH STREQUAL "x86")
      # Exported stdcall functions keep their plain names.
      # The entry is given as the decorated symbol, as ld takes it.
      target_link_options(${target} PRIVATE LINKER:--entry,__DllMainCRTStartup@12 LINKER:--kill-at)
    else()
      target_link_options(${target} PRIVATE LINKER:--entry,_DllMainCRTStartup)
    endif()
  endif()
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
  if(arg_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME})
  endif()
  add_dependencies(${target} ${target}_imports)
  target_link_options(${target} PRIVATE "@${response_file}")
  foreach(res IN LISTS arg_RESOURCES)
    target_link_options(${target} PRIVATE ${res})
  endforeach()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${response_file} ${arg_RESOURCES})
endfunction()

add_subdirectory(${CMAKE_SOURCE_DIR}/installer ${CMAKE_BINARY_DIR}/installer)
add_subdirectory(${CMAKE_SOURCE_DIR}/package/standins ${CMAKE_BINARY_DIR}/package/standins)
if(QEL_WINDOWS_ARCH STREQUAL "x86")
  add_subdirectory(${CMAKE_SOURCE_DIR}/msi/custom_action ${CMAKE_BINARY_DIR}/msi/custom_action)
endif()
