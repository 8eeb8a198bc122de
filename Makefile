# The two commands: `make run` and `make test`. Both set up a fresh Debian machine first.
#   make run    install packages if missing, configure, build and start the program from this folder
#   make test   the same, then build the tests in both renderer configurations and run them all:
#               the OpenGL build with AddressSanitizer and UndefinedBehaviorSanitizer, the Vulkan
#               build unoptimised (its own backend's tests and every backend-neutral one again)
# Also: make build, make vulkan (the Vulkan program), make test-clang (the tests built with clang),
# make tsan (the threaded tests under ThreadSanitizer), make fuzz (each fuzz target for FUZZ_SECONDS),
# make bench (every benchmark of the OpenGL build, the render queue's of the Vulkan build, then the
# frame benchmark of both builds side by side), make content (the shipped content in Content/ written
# again by its generators, to be committed).

RENDERER ?= GL
JOBS ?= $(shell nproc)
ARGS ?=
CMAKE_GEN := -G Ninja
export CCACHE_NOHASHDIR := 1
export JOBS

.PHONY: run build content test test-build test-vulkan-build test-clang vulkan bench tsan fuzz deps clean

deps:
	@./scripts/install-deps.sh

build: deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK2_RENDERER=$(RENDERER)
	cmake --build build -j $(JOBS)

# Without an installation beside it the program reads Content, Cache and Source from its working
# directory: this folder, whose Content is the shipped content as committed.
run: build
	./build/zelk2 $(ARGS)

# The generators of scripts/ write the shipped content again into Content/; commit what changed.
content: build
	cmake --build build --target zelk2_update_content

test-build: deps
	cmake -S . -B build-test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZELK2_TESTS=ON \
		-DZELK2_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build build-test -j $(JOBS)

# The sanitizers already run over the same backend-neutral code in the OpenGL build; this one is
# kept quick to build. Debugging information stays: the crash handler's tests read it.
test-vulkan-build: deps
	cmake -S . -B build-test-vulkan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZELK2_TESTS=ON -DZELK2_RENDERER=Vulkan \
		-DCMAKE_CXX_FLAGS_DEBUG="-O0 -g"
	cmake --build build-test-vulkan -j $(JOBS)

test: test-build test-vulkan-build
	./scripts/run-tests.sh build-test
	./scripts/run-tests.sh build-test-vulkan
	./build-test-vulkan/zelk2 --version

# The same tests built with clang, so that what one compiler does differently is caught.
test-clang: deps
	CC=clang CXX=clang++ cmake -S . -B build-clang $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZELK2_TESTS=ON \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build build-clang -j $(JOBS)
	./scripts/run-tests.sh build-clang

vulkan: deps
	cmake -S . -B build-vulkan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZELK2_RENDERER=Vulkan -DCMAKE_CXX_FLAGS_DEBUG="-O0"
	cmake --build build-vulkan -j $(JOBS) --target zelk2

bench: deps
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZELK2_BENCHMARKS=ON
	cmake --build build-bench -j $(JOBS)
	./scripts/run-benchmarks.sh build-bench
	cmake -S . -B build-bench-vulkan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZELK2_BENCHMARKS=ON -DZELK2_RENDERER=Vulkan
	cmake --build build-bench-vulkan -j $(JOBS) --target RenderFrameBenchmark RenderQueueBenchmark
	./scripts/run-benchmarks.sh build-bench-vulkan RenderQueueBenchmark
	./scripts/compare-renderers.sh build-bench build-bench-vulkan

# Only the tests labelled "tsan" (threads, audio, the logger, web sessions) are built and run.
tsan: deps
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZELK2_TESTS=ON \
		-DZELK2_SANITIZE=thread -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build build-tsan -j $(JOBS) --target zelk2_tsan_tests
	./scripts/run-tests.sh build-tsan -L tsan

# The whole tree is configured with coverage and sanitizers, but only the fuzzers and the libraries
# they link are built: the rest (SDL, OpenGL, audio) plays no part in fuzzing.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZELK2_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target zelk2_fuzzers
	./scripts/run-fuzzers.sh build-fuzz

clean:
	rm -rf build build-test build-test-vulkan build-clang build-vulkan build-bench build-bench-vulkan build-tsan build-fuzz build-scene-renderings
