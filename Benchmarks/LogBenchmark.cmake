# The peer of the trace logger: spdlog's asynchronous logger (libspdlog-dev), used by this benchmark only.
# Product options turn exceptions off for everything linking the game, so spdlog's headers are
# told not to use them.
find_package(spdlog REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE spdlog::spdlog)
target_compile_definitions(${BENCH_TARGET} PRIVATE SPDLOG_NO_EXCEPTIONS)
