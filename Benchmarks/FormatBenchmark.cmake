# The peer of the "{}" formatter: fmt (libfmt-dev), used by this benchmark only.
find_package(fmt REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE fmt::fmt)
