# The peers of the small vector: absl::InlinedVector (libabsl-dev), used by this benchmark only.
find_package(absl REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE absl::inlined_vector)
