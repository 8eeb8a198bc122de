# The peer is zlib itself: inflate() of every packed input block and deflate level 9 of every
# converted file. The corpus is written with the legacy fixture writers of the tests.
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Zelk2/Compatibility ${PROJECT_SOURCE_DIR}/Tests)
