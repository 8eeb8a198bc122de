# Runs the program through the program driver, which brings the staged content and the screen read-back;
# the level and tile-set fixture writers pack their bodies with zlib themselves.
target_link_libraries(${TEST_TARGET} PRIVATE programdriver ZLIB::ZLIB)
