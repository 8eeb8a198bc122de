# The peer inflates with zlib itself; the corpus is written with the tests' level file fixture writer,
# and the menu around the section is the menu tests' container.
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
