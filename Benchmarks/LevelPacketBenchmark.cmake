# The level's packets come through the tests' recording transport on the tests' fake clock, and its
# posted actions go to the root controller's own queue.
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
target_link_libraries(${BENCH_TARGET} PRIVATE zelk2main)
