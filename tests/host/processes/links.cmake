# The probe program that the process tests run for real on the machine.
add_executable(process_probe ${area_dir}/probe/probe.cpp)
target_link_libraries(process_probe PRIVATE winsim_entry winsim)
add_dependencies(${area}_tests process_probe)
target_compile_definitions(${area}_tests PRIVATE PROCESS_PROBE="$<TARGET_FILE:process_probe>")
