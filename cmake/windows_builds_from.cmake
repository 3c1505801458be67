# Brings the Windows builds of the host build tree FROM up to date for a
# build that uses them (QEL_WINDOWS_BUILDS_FROM in windows_builds.cmake):
# configures FROM (the host preset's tree) when it has no cache yet, and builds
# its targets windows_builds and windows_build_setup.
#
#   cmake -DFROM=<tree> -DSOURCE=<source> -DVENDOR=<id> -P windows_builds_from.cmake
if(NOT EXISTS "${FROM}/CMakeCache.txt")
  if(NOT FROM STREQUAL "${SOURCE}/build/host")
    message(FATAL_ERROR "The host build ${FROM}, whose Windows builds this build uses, is not configured")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --preset host -DQEL_USB_VENDOR_ID=${VENDOR}
    WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE result)
  if(result)
    message(FATAL_ERROR "The host build ${FROM}, whose Windows builds this build uses, cannot be configured")
  endif()
endif()
file(STRINGS "${FROM}/CMakeCache.txt" vendor_line REGEX "^QEL_USB_VENDOR_ID:")
string(REGEX REPLACE "^[^=]*=" "" from_vendor "${vendor_line}")
if(NOT from_vendor STREQUAL VENDOR)
  message(FATAL_ERROR "The host build ${FROM} builds for the vendor ID ${from_vendor}, this build for ${VENDOR}")
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} --build "${FROM}" -j ${cores} --target windows_builds windows_build_setup
  RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "The Windows builds of ${FROM} failed")
endif()
