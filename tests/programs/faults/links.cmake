# The flows run for real: setup unpacks the package, the package's own
# qelclick installs and removes; the payload is read as the setup tests read
# it. Each flow's sweep is split into shards so that ctest runs them side by
# side. Its scripted user still ends a program it has given up on, which
# under load can cut a program's own waits short, so it runs on its own
# (./run sweep, ctest label sweep) and not in the suites.
set(area_labels sweep)
target_link_libraries(${area}_tests PRIVATE setup_machine)
target_compile_definitions(${area}_tests PRIVATE QEL_HOST_QELCLICK="$<TARGET_FILE:qelclick>")
