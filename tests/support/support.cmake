# What the test programs share (tests/README.md), as libraries that their
# links.cmake files name, each a layer over the one before so that a test
# program waits only for the builds its fixtures run:
# - qel_test_support: the fresh machine, the spooler's machine, the builders
#   of another vendor's driver and printer, the raw ZIP reading and the ZIP
#   archives made to order (with the setup archive reader they open with);
# - program_machine: the machine that runs qelclick's host build;
# - setup_machine: the program machine with setup and its payload, with the
#   host builds of the programs setup unpacks and a companion stand-in.
set(support_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(qel_test_support STATIC
  ${support_dir}/fresh_machine.cpp
  ${support_dir}/other_vendor.cpp
  ${support_dir}/raw_zip.cpp
  ${support_dir}/zip_fixture.cpp)
target_link_libraries(qel_test_support PUBLIC winsim GTest::gtest setup_archive ZLIB::ZLIB)
target_compile_definitions(qel_test_support PRIVATE QEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

add_library(program_machine STATIC ${support_dir}/program_machine.cpp)
target_link_libraries(program_machine PUBLIC qel_test_support)
add_dependencies(program_machine qelclick)
target_compile_definitions(program_machine PRIVATE QELCLICK_HOST="$<TARGET_FILE:qelclick>")

# The companion service program's stand-in: it reports each command on the
# debugger output.
add_executable(setup_companion_standin ${support_dir}/companion/companion_standin.cpp)
target_link_libraries(setup_companion_standin PRIVATE winsim_entry winsim)

add_library(setup_machine STATIC ${support_dir}/setup_machine.cpp)
target_link_libraries(setup_machine PUBLIC program_machine)
add_dependencies(setup_machine setup qelwizard qelclick setup_companion_standin)
set(setup_machine_payload "")
if(QEL_BUILD_WINDOWS)
  set(setup_machine_payload "${QEL_PAYLOAD_ARCHIVE}")
  add_dependencies(setup_machine payload windows_build_setup)
endif()
target_compile_definitions(setup_machine PRIVATE
  QEL_HOST_SETUP="$<TARGET_FILE:setup>"
  QEL_HOST_QELWIZARD="$<TARGET_FILE:qelwizard>"
  QEL_HOST_QELCLICK="$<TARGET_FILE:qelclick>"
  QEL_HOST_COMPANION="$<TARGET_FILE:setup_companion_standin>"
  QEL_TEST_PAYLOAD="${setup_machine_payload}"
  QEL_TEST_SETUP_EXE="${QEL_SETUP_EXE}")
