# Linux build: the simulated Windows machine, the host builds of the
# programs, the build tools and all tests.
find_package(nlohmann_json 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)
enable_testing()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# lld links the host programs in about half the time of the default linker,
# where it is installed (./run installs it).
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QEL_HOST_LINKER_LLD)
if(QEL_HOST_LINKER_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# The host programs start hundreds of times in a test run. Linked as
# position-dependent executables, they start without the dynamic loader
# relocating each of their pointers first: a sanitizer build's setup had
# 384,000 relocations and started in 28 ms, 1,400 and 16 ms so.
check_linker_flag(CXX -no-pie QEL_HOST_LINKER_NO_PIE)
if(QEL_HOST_LINKER_NO_PIE)
  add_link_options(-no-pie)
endif()

file(GLOB WINSIM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/*/*.cpp)
# The in-memory stream that the simulated machine shares with the native layer.
list(APPEND WINSIM_SOURCES ${CMAKE_SOURCE_DIR}/platform/native/memory_stream.cpp)
add_library(winsim STATIC ${WINSIM_SOURCES})
target_include_directories(winsim PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(winsim PUBLIC nlohmann_json::nlohmann_json Threads::Threads)
find_package(Threads REQUIRED)

# Plain code shared by the programs (bounded formatting, the command line),
# built against the simulated machine.
file(GLOB QELCOMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/common/*.cpp)
add_library(qelcommon STATIC ${QELCOMMON_SOURCES})
target_link_libraries(qelcommon PUBLIC winsim)

# The host entry (main) of the programs.
add_subdirectory(${CMAKE_SOURCE_DIR}/platform/host/processes/entry ${CMAKE_BINARY_DIR}/platform/host/processes/entry)

# The compiled Windows resources (.rc to .res) and their embedding.
include(${CMAKE_SOURCE_DIR}/cmake/resources.cmake)

# The four Windows builds of qelclick, setup.exe and the driver delivery's
# files, for the payload and the PE checks.
include(${CMAKE_SOURCE_DIR}/cmake/windows_builds.cmake)

add_subdirectory(tools)
# A sanitizer build is there for the tests: the tools no test runs (the
# benchmark, the extraction timer, the demo) are built in it only when asked
# for by name.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set_target_properties(qelbench qel_native_archive extractbench qeldemo PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
add_subdirectory(installer)
add_subdirectory(setup)
add_subdirectory(package)
add_subdirectory(msi)
# The tests' own code is compiled without optimisation: it compiles two to
# three times faster so, and its time goes to the simulated machine and the
# programs it drives, which the build type optimises.
string(TOUPPER "${CMAKE_BUILD_TYPE}" qel_config)
foreach(language IN ITEMS C CXX)
  set(qel_${language}_flags "${CMAKE_${language}_FLAGS_${qel_config}}")
  string(REGEX REPLACE "(^| )-O[0-9sgz]*" "" CMAKE_${language}_FLAGS_${qel_config} "${qel_${language}_flags}")
endforeach()
add_subdirectory(tests)
foreach(language IN ITEMS C CXX)
  set(CMAKE_${language}_FLAGS_${qel_config} "${qel_${language}_flags}")
endforeach()
