# Runs of the Windows builds under Wine (ctest label "wine"): the probe the
# end-to-end runs read windows and the spooler with, one test per scenario
# group of tools/wine/run-e2e.sh, one per ARM processor of
# tools/wine/run-arm-e2e.sh, and qel_add_wine_program for the console
# programs of the tests, built with mingw-w64 for both processor widths.
# The tests exit with 77 (skipped) where Wine or Xvfb is missing, and the ARM
# runs also where this machine cannot register binfmt handlers.
find_program(QEL_MINGW_X64_CXX x86_64-w64-mingw32-g++)
find_program(QEL_MINGW_X86_CXX i686-w64-mingw32-g++)
find_program(QEL_MINGW_X64_WINDRES x86_64-w64-mingw32-windres)
find_program(QEL_MINGW_X86_WINDRES i686-w64-mingw32-windres)
set(QEL_WINE_PROGRAMS_DIR ${CMAKE_CURRENT_BINARY_DIR}/wine)
# How a run under Wine is scheduled. Wine boots badly beside another Wine
# of the same install, so the runs of this machine's Wine go one at a time
# (one lock) and so do the ARM runs, each in its emulated Debian machine
# with a Wine of its own (another lock); all run beside the other tests, and
# first: without costs ctest starts tests in the order they are defined,
# and a test that must run alone only once all others have ended, so the
# runs under Wine ran at the end, one by one, with the other cores idle.
# The higher cost starts first.
function(qel_schedule_wine_test name lock cost)
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${lock} COST ${cost})
endfunction()

# A sanitizer build runs the same Windows programs; Wine runs them once.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(qel_wine_default OFF)
else()
  set(qel_wine_default ON)
endif()
option(QEL_WINE_TESTS "Run the Windows builds under Wine as part of the tests" ${qel_wine_default})

if(QEL_WINDOWS_BUILDS_FROM AND NOT QEL_WINE_TESTS)
  # A build that uses another tree's Windows builds runs nothing under Wine.
  set(QEL_WINE_PROGRAMS OFF)
elseif(QEL_MINGW_X64_CXX AND QEL_MINGW_X86_CXX AND QEL_MINGW_X64_WINDRES AND QEL_MINGW_X86_WINDRES)
  set(QEL_WINE_PROGRAMS ON)
else()
  set(QEL_WINE_PROGRAMS OFF)
  message(STATUS "No runs under Wine: mingw-w64 is not installed")
endif()

# qel_add_wine_program(<name> SOURCES <file>... [LIBRARIES <-lname>...]
#                      [RESOURCES <compiled .res>] [DEPENDS <target>...])
# makes ${QEL_WINE_PROGRAMS_DIR}/<name>-x64.exe and <name>-x86.exe, static
# console programs, and the target <name>_windows.
function(qel_add_wine_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "RESOURCES" "SOURCES;LIBRARIES;DEPENDS")
  file(MAKE_DIRECTORY ${QEL_WINE_PROGRAMS_DIR})
  set(outputs)
  foreach(width IN ITEMS x64 x86)
    string(TOUPPER ${width} upper)
    set(exe ${QEL_WINE_PROGRAMS_DIR}/${name}-${width}.exe)
    set(objects)
    if(arg_RESOURCES)
      set(object ${QEL_WINE_PROGRAMS_DIR}/${name}-${width}-resources.o)
      add_custom_command(OUTPUT ${object}
        COMMAND ${QEL_MINGW_${upper}_WINDRES} -J res -O coff -i ${arg_RESOURCES} -o ${object}
        DEPENDS ${arg_RESOURCES} ${arg_DEPENDS}
        VERBATIM)
      list(APPEND objects ${object})
    endif()
    add_custom_command(OUTPUT ${exe}
      COMMAND ${QEL_MINGW_${upper}_CXX} -municode -std=c++17 -O1 -Wall -Wextra -Wno-unused-parameter
        -DUNICODE -D_UNICODE -I${CMAKE_SOURCE_DIR} -I${QEL_GENERATED_DIR} -static
        -o ${exe} ${arg_SOURCES} ${objects} ${arg_LIBRARIES}
      DEPENDS ${arg_SOURCES} ${objects} ${arg_DEPENDS}
      IMPLICIT_DEPENDS CXX ${arg_SOURCES}
      COMMENT "Building ${name}-${width}.exe (mingw-w64) for the runs under Wine"
      VERBATIM)
    list(APPEND outputs ${exe})
  endforeach()
  add_custom_target(${name}_windows ALL DEPENDS ${outputs})
endfunction()

if(NOT QEL_WINE_PROGRAMS OR NOT QEL_BUILD_WINDOWS)
  return()
endif()

qel_add_wine_program(qelprobe SOURCES ${CMAKE_CURRENT_LIST_DIR}/probe/qelprobe.cpp LIBRARIES -lcomctl32 -lwinspool -lntdll)

# The probe for ARM64 and ARM: mingw-w64 has no ARM runtime, so these builds
# are freestanding like qelclick's (clang and lld, the runtime routines of
# platform/windows, import libraries from probe/imports/).
find_program(QEL_CLANGXX clang++-14)
find_program(QEL_LLVM_NM_TOOL llvm-nm-14)
find_program(QEL_LLVM_OBJDUMP_TOOL llvm-objdump-14)
find_program(QEL_LLVM_DLLTOOL_TOOL llvm-dlltool-14)
file(GLOB qel_probe_import_tables ${CMAKE_CURRENT_LIST_DIR}/probe/imports/*.def)
set(qel_probe_sources ${CMAKE_CURRENT_LIST_DIR}/probe/qelprobe.cpp ${CMAKE_CURRENT_LIST_DIR}/probe/entry.cpp
  ${CMAKE_SOURCE_DIR}/platform/windows/memory.cpp ${CMAKE_SOURCE_DIR}/platform/windows/stack_probe.cpp
  ${CMAKE_SOURCE_DIR}/platform/windows/arm_division.cpp)
set(qel_probe_arm_outputs)
foreach(arch IN ITEMS arm64 arm)
  if(arch STREQUAL "arm64")
    set(triple aarch64-w64-windows-gnu)
  else()
    set(triple armv7-w64-windows-gnu)
  endif()
  set(work ${QEL_WINE_PROGRAMS_DIR}/qelprobe-${arch})
  file(MAKE_DIRECTORY ${work})
  set(objects)
  foreach(source IN LISTS qel_probe_sources)
    get_filename_component(base ${source} NAME_WE)
    set(object ${work}/${base}.obj)
    add_custom_command(OUTPUT ${object}
      COMMAND ${QEL_CLANGXX} --target=${triple} -std=c++17 -O1 -nostdlibinc -isystem /usr/share/mingw-w64/include
        -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector
        -Wall -Wextra -Wno-unused-parameter -DUNICODE -D_UNICODE -I${CMAKE_SOURCE_DIR} -c ${source} -o ${object}
      DEPENDS ${source}
      IMPLICIT_DEPENDS CXX ${source}
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  string(REPLACE ";" "\n" object_lines "${objects}")
  file(WRITE ${work}/objects.txt "${object_lines}\n")
  set(exe ${QEL_WINE_PROGRAMS_DIR}/qelprobe-${arch}.exe)
  add_custom_command(OUTPUT ${exe}
    COMMAND ${CMAKE_COMMAND} -DMODULE=qelprobe -DOBJECT_LIST=${work}/objects.txt
      "-DTABLES=${qel_probe_import_tables}" -DMACHINE=${arch} -DNM=${QEL_LLVM_NM_TOOL}
      -DOBJDUMP=${QEL_LLVM_OBJDUMP_TOOL} -DDLLTOOL=${QEL_LLVM_DLLTOOL_TOOL} -DOUT_DIR=${work}/imports
      -DRESPONSE_FILE=${work}/libraries.rsp -P ${CMAKE_SOURCE_DIR}/platform/windows/make_import_libraries.cmake
    COMMAND ${QEL_CLANGXX} --target=${triple} -fuse-ld=lld -nostdlib -nostartfiles -s
      -Wl,--entry,mainCRTStartup -Wl,--subsystem,console -o ${exe} ${objects} @${work}/libraries.rsp
    DEPENDS ${objects} ${qel_probe_import_tables} ${CMAKE_SOURCE_DIR}/platform/windows/make_import_libraries.cmake
    COMMENT "Building qelprobe-${arch}.exe (freestanding) for the runs under Wine"
    VERBATIM)
  list(APPEND qel_probe_arm_outputs ${exe})
endforeach()
add_custom_target(qelprobe_arm_windows ALL DEPENDS ${qel_probe_arm_outputs})

# What tools/wine/run-e2e.sh runs: setup.exe with its payload, and the probe.
add_custom_target(wine_e2e_inputs)
add_dependencies(wine_e2e_inputs qelprobe_windows windows_build_setup payload)
# The MSI groups run the driver's MSI and, to upgrade to, one of a later
# version (the next year's), built as the build's own.
if(QEL_MSI)
  get_property(msi_command GLOBAL PROPERTY QEL_MSI_COMMAND)
  get_property(msi_entries GLOBAL PROPERTY QEL_PAYLOAD_ENTRIES)
  string(REPLACE "." ";" msi_version_parts "${QEL_PACKAGE_VERSION}")
  list(GET msi_version_parts 0 msi_year)
  math(EXPR msi_later_year "${msi_year} + 1")
  set(QEL_MSI_LATER ${QEL_WINE_PROGRAMS_DIR}/msi-later/pos-printer-driver.msi)
  add_custom_command(OUTPUT ${QEL_MSI_LATER}
    COMMAND ${msi_command} --output ${QEL_MSI_LATER} --version ${msi_later_year}.1.1.1
      --work ${QEL_WINE_PROGRAMS_DIR}/msi-later/work ${msi_entries}
    DEPENDS ${QEL_MSI}
    COMMENT "Building the MSI of ${msi_later_year}.1.1.1 for the runs under Wine"
    VERBATIM)
  add_custom_target(msi_later ALL DEPENDS ${QEL_MSI_LATER})
  add_dependencies(msi_later msi)
  add_dependencies(wine_e2e_inputs msi msi_later)
endif()
# What tools/wine/run-arm-e2e.sh runs besides: the ARM builds of the probe.
add_custom_target(wine_arm_e2e_inputs)
add_dependencies(wine_arm_e2e_inputs qelprobe_arm_windows payload)

if(QEL_WINE_TESTS)
  set(wine_groups setup install-x64-en install-x86-zh quiet-x64)
  if(QEL_MSI)
    list(APPEND wine_groups msi-x64 msi-x86)
  endif()
  foreach(group IN LISTS wine_groups)
    add_test(NAME wine_e2e_${group}
      COMMAND sh ${CMAKE_SOURCE_DIR}/tools/wine/run-e2e.sh --build-dir ${CMAKE_BINARY_DIR} --no-build ${group})
    set_tests_properties(wine_e2e_${group} PROPERTIES LABELS wine SKIP_RETURN_CODE 77 TIMEOUT 600)
    qel_schedule_wine_test(wine_e2e_${group} wine 1000)
  endforeach()
  # The ARM builds on emulated Debian machines, both languages side by side;
  # the first run on a machine also makes its Debian root (about 4 min).
  foreach(arch IN ITEMS arm64 arm)
    add_test(NAME wine_e2e_${arch}
      COMMAND sh ${CMAKE_SOURCE_DIR}/tools/wine/run-arm-e2e.sh --build-dir ${CMAKE_BINARY_DIR} --no-build ${arch})
    set_tests_properties(wine_e2e_${arch} PROPERTIES LABELS wine SKIP_RETURN_CODE 77 TIMEOUT 1800)
    qel_schedule_wine_test(wine_e2e_${arch} wine-arm 2000)
  endforeach()
endif()
