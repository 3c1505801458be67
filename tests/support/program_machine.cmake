# The machine that the tests of the programs share (program_machine.h), as a
# library that their test programs link. It starts qelclick's host build.
add_library(program_machine STATIC ${CMAKE_CURRENT_LIST_DIR}/program_machine.cpp)
target_link_libraries(program_machine PUBLIC winsim GTest::gtest)
add_dependencies(program_machine qelclick)
target_compile_definitions(program_machine PRIVATE
  QELCLICK_HOST="$<TARGET_FILE:qelclick>"
  QEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
