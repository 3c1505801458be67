# Makes the import libraries of one freestanding Windows module from the
# functions its objects actually call, and fails when an object calls a
# function that no import table lists, or has globals that only code could
# initialise (nothing runs that code without a C runtime).
#
#   cmake -DMODULE=<name> -DOBJECT_LIST=<file with one object per line>
#         -DTABLES=<list of *.def import tables> -DMACHINE=<llvm-dlltool machine>
#         -DNM=<llvm-nm> -DOBJDUMP=<llvm-objdump> -DDLLTOOL=<llvm-dlltool> -DOUT_DIR=<dir>
#         -DRESPONSE_FILE=<linker response file to write> -P make_import_libraries.cmake
#
# An import table is a .def file with a LIBRARY line and one function name per
# line under EXPORTS, undecorated. On x86 the stdcall decoration (@<bytes>) is
# taken from the references in the objects, so the tables stay the same for
# every processor.

cmake_minimum_required(VERSION 3.25)

foreach(var MODULE OBJECT_LIST TABLES MACHINE NM OBJDUMP DLLTOOL OUT_DIR RESPONSE_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_import_libraries: ${var} is not set")
  endif()
endforeach()

set(x86 FALSE)
if(MACHINE STREQUAL "i386")
  set(x86 TRUE)
endif()

# Table contents: function name -> DLL.
set(all_functions "")
foreach(table IN LISTS TABLES)
  file(STRINGS ${table} lines)
  set(dll "")
  set(in_exports FALSE)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^;")
      continue()
    elseif(line MATCHES "^LIBRARY[ \t]+([^ \t]+)$")
      set(dll ${CMAKE_MATCH_1})
    elseif(line STREQUAL "EXPORTS")
      set(in_exports TRUE)
    elseif(in_exports AND line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      if(DEFINED dll_of_${line})
        message(FATAL_ERROR "${table}: ${line} is also listed for ${dll_of_${line}}")
      endif()
      set(dll_of_${line} ${dll})
      list(APPEND all_functions ${line})
    else()
      message(FATAL_ERROR "${table}: cannot read the line '${line}'")
    endif()
  endforeach()
  if(dll STREQUAL "")
    message(FATAL_ERROR "${table}: no LIBRARY line")
  endif()
endforeach()

file(STRINGS ${OBJECT_LIST} objects)

set(initialised_by_code "")
foreach(object IN LISTS objects)
  execute_process(COMMAND ${OBJDUMP} --section-headers ${object}
    OUTPUT_VARIABLE sections RESULT_VARIABLE objdump_result)
  if(NOT objdump_result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${object}")
  endif()
  if(sections MATCHES " (\\.ctors|\\.init_array|\\.CRT\\$X)")
    get_filename_component(object_name ${object} NAME)
    list(APPEND initialised_by_code "  ${object_name}")
  endif()
endforeach()
if(initialised_by_code)
  list(JOIN initialised_by_code "\n" initialised_text)
  message(FATAL_ERROR
    "${MODULE}: these objects have globals that code must initialise at start-up, "
    "which nothing does without a C runtime:\n${initialised_text}\n"
    "Make those globals constant (plain records and tables of literals, constexpr).")
endif()

execute_process(COMMAND ${NM} --defined-only --format=just-symbols ${objects}
  OUTPUT_VARIABLE defined_text RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on the objects of ${MODULE}")
endif()
string(REPLACE "\n" ";" defined "${defined_text}")

execute_process(COMMAND ${NM} --undefined-only --print-file-name ${objects}
  OUTPUT_VARIABLE undefined_text RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on the objects of ${MODULE}")
endif()
string(REPLACE "\n" ";" undefined_lines "${undefined_text}")

set(used_dlls "")
set(missing "")
foreach(line IN LISTS undefined_lines)
  if(NOT line MATCHES "^(.*): +U (.+)$")
    continue()
  endif()
  set(object ${CMAKE_MATCH_1})
  set(symbol ${CMAKE_MATCH_2})
  if(symbol IN_LIST defined)
    continue()
  endif()
  set(name ${symbol})
  string(REGEX REPLACE "^__imp_" "" name "${name}")
  set(decoration "")
  if(x86)
    string(REGEX REPLACE "^_" "" name "${name}")
    if(name MATCHES "^([^@]+)(@[0-9]+)$")
      set(name ${CMAKE_MATCH_1})
      set(decoration ${CMAKE_MATCH_2})
    endif()
  endif()
  if(NOT DEFINED dll_of_${name})
    get_filename_component(object_name ${object} NAME)
    list(APPEND missing "  ${name} (${symbol}, called from ${object_name})")
    continue()
  endif()
  set(dll ${dll_of_${name}})
  string(MAKE_C_IDENTIFIER ${dll} dll_id)
  if(NOT dll IN_LIST used_dlls)
    list(APPEND used_dlls ${dll})
    set(exports_${dll_id} "")
  endif()
  list(APPEND exports_${dll_id} "${name}${decoration}")
endforeach()

if(missing)
  list(REMOVE_DUPLICATES missing)
  list(JOIN missing "\n" missing_text)
  message(FATAL_ERROR
    "${MODULE}: these functions are neither defined by the module's objects "
    "nor listed in an import table:\n${missing_text}\n"
    "Add each Windows function to the EXPORTS of its DLL's table in "
    "platform/windows/imports/ (undecorated name, one per line).")
endif()

file(MAKE_DIRECTORY ${OUT_DIR})
set(libraries "")
foreach(dll IN LISTS used_dlls)
  string(MAKE_C_IDENTIFIER ${dll} dll_id)
  list(REMOVE_DUPLICATES exports_${dll_id})
  list(SORT exports_${dll_id})
  list(JOIN exports_${dll_id} "\n" exports_text)
  get_filename_component(base ${dll} NAME_WE)
  set(def ${OUT_DIR}/${base}.def)
  set(lib ${OUT_DIR}/lib${base}.a)
  file(WRITE ${def} "LIBRARY ${dll}\nEXPORTS\n${exports_text}\n")
  set(kill_at "")
  if(x86)
    set(kill_at -k)
  endif()
  execute_process(COMMAND ${DLLTOOL} -m ${MACHINE} ${kill_at} -d ${def} -l ${lib}
    RESULT_VARIABLE dlltool_result)
  if(NOT dlltool_result EQUAL 0)
    message(FATAL_ERROR "${DLLTOOL} failed on ${def}")
  endif()
  list(APPEND libraries "\"${lib}\"")
endforeach()

list(JOIN libraries "\n" libraries_text)
file(WRITE ${RESPONSE_FILE} "${libraries_text}\n")
