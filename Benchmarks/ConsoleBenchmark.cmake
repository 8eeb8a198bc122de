# The peer of the console sink: spdlog's colour console sink (libspdlog-dev), used by this benchmark only.
find_package(spdlog REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE spdlog::spdlog)
target_compile_definitions(${BENCH_TARGET} PRIVATE SPDLOG_NO_EXCEPTIONS)
