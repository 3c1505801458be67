# The conformance routines run against the simulated machine here (with a
# child program for the routines that start a process) and, built with
# mingw-w64, under Wine (label "wine"). Both builds carry the texts of
# conformance.rc.
set(conformance_dir ${area_dir})
set(conformance_res ${CMAKE_CURRENT_BINARY_DIR}/conformance/conformance.res)
qel_compile_resources(conformance_res ${conformance_dir}/conformance.rc ${conformance_res})
qel_embed_resources(${area}_tests ${conformance_res})

add_executable(conformance_child ${conformance_dir}/child/host_main.cpp ${conformance_dir}/child/child.cpp)
target_link_libraries(conformance_child PRIVATE winsim_entry winsim)
add_dependencies(${area}_tests conformance_child)
target_compile_definitions(${area}_tests PRIVATE CONFORMANCE_CHILD="$<TARGET_FILE:conformance_child>")

if(QEL_WINE_PROGRAMS)
  file(GLOB conformance_routines CONFIGURE_DEPENDS ${conformance_dir}/*_conformance.cpp)
  qel_add_wine_program(conformance
    SOURCES ${conformance_dir}/windows/main.cpp ${conformance_dir}/conformance.cpp
            ${conformance_dir}/child/child.cpp ${conformance_routines}
    LIBRARIES -lwinspool -ladvapi32
    RESOURCES ${conformance_res}
    DEPENDS conformance_res)
  if(QEL_WINE_TESTS)
    add_test(NAME wine_conformance
      COMMAND sh ${CMAKE_SOURCE_DIR}/tools/wine/run-conformance.sh
        ${QEL_WINE_PROGRAMS_DIR}/conformance-x64.exe ${QEL_WINE_PROGRAMS_DIR}/conformance-x86.exe
        ${CMAKE_BINARY_DIR}/wine-locales)
    set_tests_properties(wine_conformance PROPERTIES LABELS wine SKIP_RETURN_CODE 77 TIMEOUT 300)
    qel_schedule_wine_test(wine_conformance wine 1000)
  endif()
endif()
