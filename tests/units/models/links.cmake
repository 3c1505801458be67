target_sources(${area}_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/installer/install/hardware_id.cpp
  ${CMAKE_SOURCE_DIR}/installer/install/model_table.cpp)
target_link_libraries(${area}_tests PRIVATE qelcommon)
target_compile_definitions(${area}_tests PRIVATE QEL_TEST_INF="${CMAKE_SOURCE_DIR}/package/qelpack.inf")
