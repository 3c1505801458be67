# The reader under test, and zlib for the archives the tests make.
target_link_libraries(archive_tests PRIVATE setup_archive ZLIB::ZLIB)
