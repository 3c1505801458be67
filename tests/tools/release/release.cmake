# The release's tests: Python programs run with Debian's python3 (which has
# python3-asn1crypto, -cryptography, -jsonschema and -yaml). They make their
# own deliveries from this build's Windows stand-ins. The sanitizer build
# runs the same programs as this build and does not run them again.
if(QEL_WINDOWS_BUILDS_FROM OR NOT QEL_BUILD_WINDOWS)
  return()
endif()
find_program(QEL_RELEASE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QEL_RELEASE_PYTHON)
  message(STATUS "No /usr/bin/python3: the release tests are left out")
  return()
endif()
set(release_tests_dir ${CMAKE_CURRENT_LIST_DIR})
# Two release builds of the stand-ins (builds.py), made once for the tests
# that need them: the reproducibility test compares them, the signing test
# builds a vendor's signed release over the second.
set(release_builds_dir ${CMAKE_CURRENT_BINARY_DIR}/release-builds)
set(release_env QEL_SOURCE_DIR=${CMAKE_SOURCE_DIR} QEL_WINDOWS_BUILDS=${QEL_WINDOWS_BUILDS_DIR}
  QEL_RELEASE_BUILDS=${release_builds_dir} PYTHONDONTWRITEBYTECODE=1)
# name, script (and its argument), labels, timeout, fixture role
foreach(test IN ITEMS
    "release_delivery_check|check_test.py|release|120|"
    "release_winget_manifests|winget_test.py|release|60|"
    "release_readme_models|readme_test.py|release|60|"
    "release_builds|builds.py|release,release-twice|900|FIXTURES_SETUP"
    "release_signing|signing_test.py|release|600|FIXTURES_REQUIRED"
    "release_reproducible|twice_test.py|release,release-twice|120|FIXTURES_REQUIRED"
    "release_builds_removed|builds.py,--remove|release,release-twice|60|FIXTURES_CLEANUP")
  string(REPLACE "|" ";" fields "${test}")
  list(GET fields 0 name)
  list(GET fields 1 script)
  list(GET fields 2 labels)
  list(GET fields 3 timeout)
  list(GET fields 4 fixture)
  string(REPLACE "," ";" script "${script}")
  string(REPLACE "," ";" labels "${labels}")
  list(POP_FRONT script script_file)
  add_test(NAME ${name} COMMAND ${QEL_RELEASE_PYTHON} -W error::ResourceWarning ${release_tests_dir}/${script_file}
    ${script} WORKING_DIRECTORY ${release_tests_dir})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${release_env}" LABELS "${labels}" TIMEOUT ${timeout}
    SKIP_RETURN_CODE 77)
  if(fixture)
    set_tests_properties(${name} PROPERTIES ${fixture} release_builds)
  endif()
endforeach()
