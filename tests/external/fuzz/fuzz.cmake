# The fuzz targets in the host build's tests: built with clang as a project
# of their own (tests/external/fuzz) and run for a fixed number of inputs each, so
# that they keep building and running. Not in sanitizer builds, whose flags
# the targets bring themselves, and not without clang.
find_program(QEL_CLANGXX clang++)
if(QEL_CLANGXX AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  include(ExternalProject)
  set(QEL_FUZZ_BUILD ${CMAKE_BINARY_DIR}/fuzz)
  ExternalProject_Add(qel_fuzz_targets
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
    BINARY_DIR ${QEL_FUZZ_BUILD}
    # Unoptimised, with line tables: a short run's few thousand inputs take
    # seconds either way, and the sanitizers' instrumentation compiles much
    # faster so (./run fuzz builds the targets optimised for long runs).
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${QEL_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    CMAKE_CACHE_ARGS "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO:STRING=-O0 -gline-tables-only"
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  add_test(NAME fuzz_targets_short_run
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run-fuzzers.sh ${QEL_FUZZ_BUILD} --runs 3000)
  set_tests_properties(fuzz_targets_short_run PROPERTIES LABELS fuzz TIMEOUT 300)
endif()
