# Windows resources of the two programs. The host build compiles each .rc
# once with llvm-rc; the Windows builds link those same .res files, and the
# host builds of the programs embed them for the simulated machine.
#
#   qel_compile_resources(<target> <rc> <res> [INCLUDE_DIRS dir...] [DEPENDS file-or-target...])
#   qel_setup_resources(<target> <res> ARCHIVE <payload archive> [DEPENDS file-or-target...])
#   qel_embed_resources(<target> <res>)
#
# Variables: QEL_QELCLICK_RES (built here, target qelclick_res), QEL_SETUP_RES
# (where the packaging step has setup.rc compiled with qel_setup_resources)
# and QEL_PRINTER_ICON.
#
# Run as a script (cmake -DQEL_EMBED_INPUT=<res> -DQEL_EMBED_OUTPUT=<cpp> -P
# resources.cmake) it writes the source that embeds one .res file.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${QEL_EMBED_INPUT}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR count "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  file(WRITE "${QEL_EMBED_OUTPUT}.part"
    "// Generated from ${QEL_EMBED_INPUT}: the compiled resources of this program,\n"
    "// read by the simulated machine's resource loader.\n"
    "#include <cstddef>\n\n"
    "extern \"C\" const unsigned char qel_program_resources[${count}] = {\n${bytes}\n};\n"
    "extern \"C\" const std::size_t qel_program_resources_size = ${count};\n")
  file(RENAME "${QEL_EMBED_OUTPUT}.part" "${QEL_EMBED_OUTPUT}")
  return()
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(QEL_HOST_BUILD_DIR "${CMAKE_SOURCE_DIR}/build/host" CACHE PATH
      "Host build tree whose compiled resources the Windows builds link")
  set(QEL_QELCLICK_RES "${QEL_HOST_BUILD_DIR}/resources/qelclick.res")
  set(QEL_SETUP_RES "${QEL_HOST_BUILD_DIR}/resources/setup.res")
  return()
endif()

find_program(QEL_LLVM_RC NAMES llvm-rc-14 llvm-rc REQUIRED)

set(QEL_RESOURCES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
set(QEL_RESOURCES_DIR "${CMAKE_BINARY_DIR}/resources")
set(QEL_PRINTER_ICON "${QEL_RESOURCES_DIR}/printer.ico")
set(QEL_QELCLICK_RES "${QEL_RESOURCES_DIR}/qelclick.res")
set(QEL_SETUP_RES "${QEL_RESOURCES_DIR}/setup.res")
file(MAKE_DIRECTORY "${QEL_RESOURCES_DIR}")

# llvm-rc reads an argument that starts with a slash as an option, so the
# command runs in the output folder with relative paths only.
function(qel_compile_resources target rc_file res_file)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "INCLUDE_DIRS;DEPENDS")
  get_filename_component(work_dir "${res_file}" DIRECTORY)
  file(MAKE_DIRECTORY "${work_dir}")
  file(RELATIVE_PATH rc_arg "${work_dir}" "${rc_file}")
  file(RELATIVE_PATH res_arg "${work_dir}" "${res_file}")
  set(include_args)
  foreach(dir IN LISTS arg_INCLUDE_DIRS)
    file(RELATIVE_PATH dir_arg "${work_dir}" "${dir}")
    if(dir_arg STREQUAL "")
      set(dir_arg ".")
    endif()
    list(APPEND include_args /I "./${dir_arg}")
  endforeach()
  set(file_depends)
  set(target_depends)
  foreach(item IN LISTS arg_DEPENDS)
    if(TARGET ${item})
      list(APPEND target_depends ${item})
    else()
      list(APPEND file_depends ${item})
    endif()
  endforeach()
  add_custom_command(OUTPUT "${res_file}"
    COMMAND ${QEL_LLVM_RC} /C 65001 ${include_args} /FO "./${res_arg}" "./${rc_arg}"
    DEPENDS "${rc_file}" ${file_depends} ${target_depends}
    WORKING_DIRECTORY "${work_dir}"
    COMMENT "Compiling resources ${res_arg}"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${res_file}")
  if(target_depends)
    add_dependencies(${target} ${target_depends})
  endif()
  set_property(GLOBAL PROPERTY "QEL_RES_TARGET:${res_file}" ${target})
endfunction()

# setup.rc takes the payload archive's path from a generated payload_archive.h.
function(qel_setup_resources target res_file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "ARCHIVE" "DEPENDS")
  if(NOT arg_ARCHIVE)
    message(FATAL_ERROR "qel_setup_resources: ARCHIVE is required")
  endif()
  set(generated "${res_file}.include")
  file(MAKE_DIRECTORY "${generated}")
  file(CONFIGURE OUTPUT "${generated}/payload_archive.h"
    CONTENT "#define QEL_PAYLOAD_ARCHIVE \"${arg_ARCHIVE}\"\n")
  qel_compile_resources(${target} "${CMAKE_SOURCE_DIR}/setup/resources/setup.rc" "${res_file}"
    INCLUDE_DIRS "${QEL_RESOURCES_DIR}" "${generated}"
    DEPENDS "${CMAKE_SOURCE_DIR}/setup/resources/setup.manifest" "${generated}/payload_archive.h"
            "${QEL_PRINTER_ICON}" qel_printer_icon "${arg_ARCHIVE}" ${arg_DEPENDS})
endfunction()

# Links the bytes of a .res file into a host executable as the program's own
# resources (the simulator's ProgramModule).
function(qel_embed_resources target res_file)
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  add_custom_command(OUTPUT "${source}"
    COMMAND ${CMAKE_COMMAND} "-DQEL_EMBED_INPUT=${res_file}" "-DQEL_EMBED_OUTPUT=${source}" -P "${QEL_RESOURCES_SCRIPT}"
    DEPENDS "${res_file}" "${QEL_RESOURCES_SCRIPT}"
    COMMENT "Embedding resources in ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${source}")
  get_property(res_target GLOBAL PROPERTY "QEL_RES_TARGET:${res_file}")
  if(res_target)
    add_dependencies(${target} ${res_target})
  endif()
endfunction()

add_executable(qel_make_icon
  "${CMAKE_SOURCE_DIR}/tools/icon/make_icon.cpp"
  "${CMAKE_SOURCE_DIR}/tools/icon/printer_picture.cpp")
add_custom_command(OUTPUT "${QEL_PRINTER_ICON}"
  COMMAND qel_make_icon "${QEL_PRINTER_ICON}"
  DEPENDS qel_make_icon
  COMMENT "Drawing the program icon"
  VERBATIM)
add_custom_target(qel_printer_icon DEPENDS "${QEL_PRINTER_ICON}")

qel_compile_resources(qelclick_res "${CMAKE_SOURCE_DIR}/installer/resources/qelclick.rc" "${QEL_QELCLICK_RES}"
  INCLUDE_DIRS "${QEL_RESOURCES_DIR}"
  DEPENDS "${CMAKE_SOURCE_DIR}/installer/resources/qelclick.manifest" "${QEL_PRINTER_ICON}" qel_printer_icon)
