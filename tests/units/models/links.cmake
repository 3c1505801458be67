# The model table and the hardware identifiers, from qelclick_core.
target_link_libraries(${area}_tests PRIVATE qelclick_core)
