# The peers of the log file and its archive: spdlog's console and file sinks (libspdlog-dev), and
# zlib's gzip file interface appending a member, used by this benchmark only.
find_package(spdlog REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE spdlog::spdlog ZLIB::ZLIB)
target_compile_definitions(${BENCH_TARGET} PRIVATE SPDLOG_NO_EXCEPTIONS)
