# Runs the built program's start-up and run loop in the benchmark's process over the shipped content,
# with the tests' fixture writers for the levels and the actors' content (some of them use GoogleTest's
# macros and the test support) and the legacy fixture writers, which pack their blocks with zlib.
find_package(GTest REQUIRED)
target_compile_definitions(${BENCH_TARGET} PRIVATE ZELK2_CONTENT_DIR="${ZELK2_CONTENT_DIR}" ZELK2_BENCH_RENDERER="${ZELK2_RENDERER}")
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Support/TestSupport.cpp
	${CMAKE_CURRENT_LIST_DIR}/PassTiming/${ZELK2_RENDERER}.cpp)
target_link_libraries(${BENCH_TARGET} PRIVATE zelk2main GTest::gtest ZLIB::ZLIB)
