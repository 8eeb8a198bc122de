# The two commands: `make run` and `make test`. Both set up a fresh Debian machine first.
#   make run    install packages if missing, configure, build and start build/zelk2
#   make test   the same, then build with AddressSanitizer and UndefinedBehaviorSanitizer and run every test
# Also: make build, make vulkan (the Vulkan configuration), make bench, make tsan, make fuzz.

RENDERER ?= GL
JOBS ?= $(shell nproc)
ARGS ?=
CMAKE_GEN := -G Ninja
export CCACHE_NOHASHDIR := 1

.PHONY: run build test test-build vulkan bench tsan fuzz deps clean

deps:
	@./scripts/install-deps.sh

build: deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK2_RENDERER=$(RENDERER)
	cmake --build build -j $(JOBS)

run: build
	./build/zelk2 $(ARGS)

test-build: deps
	cmake -S . -B build-test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZELK2_TESTS=ON \
		-DZELK2_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build build-test -j $(JOBS)

# Tests run in the sanitized OpenGL build; the Vulkan configuration is built and started too,
# so both stay buildable from one tree.
test: test-build vulkan
	./scripts/run-tests.sh build-test
	./build-vulkan/zelk2 --version

vulkan: deps
	cmake -S . -B build-vulkan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZELK2_RENDERER=Vulkan -DCMAKE_CXX_FLAGS_DEBUG="-O0"
	cmake --build build-vulkan -j $(JOBS) --target zelk2

bench: deps
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZELK2_BENCHMARKS=ON
	cmake --build build-bench -j $(JOBS)
	./scripts/run-benchmarks.sh build-bench

tsan: deps
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZELK2_TESTS=ON \
		-DZELK2_SANITIZE=thread -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build build-tsan -j $(JOBS)
	./scripts/run-tests.sh build-tsan -L tsan

# The whole tree is configured with coverage and sanitizers, but only the fuzzers and the libraries
# they link are built: the rest (SDL, OpenGL, audio) plays no part in fuzzing.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZELK2_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target zelk2_fuzzers
	./scripts/run-fuzzers.sh build-fuzz

clean:
	rm -rf build build-test build-vulkan build-bench build-tsan build-fuzz
