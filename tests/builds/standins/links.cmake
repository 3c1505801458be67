# The host build of the qelwizard.exe stand-in (package/standins).
add_dependencies(${area}_tests qelwizard)
target_compile_definitions(${area}_tests PRIVATE QEL_HOST_QELWIZARD="$<TARGET_FILE:qelwizard>")
