# The peers of the engine's hash map: absl::flat_hash_map (Debian's libabsl-dev) and
# std::unordered_map. Benchmark only; the engine itself never links abseil.
find_package(absl CONFIG REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE absl::flat_hash_map absl::hash)
