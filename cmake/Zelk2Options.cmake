# Compiler settings shared by every target.
#
# zelk2_product_options: product code (no exceptions, no RTTI, warnings on).
# zelk2_test_options:    tests and benchmarks (exceptions and RTTI allowed, warnings on).
# zelk2_sanitize:        the sanitizers chosen with ZELK2_SANITIZE, on every target that links it;
#                        with ZELK2_FUZZ, libFuzzer's coverage plus ASan and UBSan instead.

add_library(zelk2_sanitize INTERFACE)
if(ZELK2_FUZZ)
	if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
		message(FATAL_ERROR "The fuzz targets need clang: configure with CC=clang CXX=clang++")
	endif()
	if(ZELK2_SANITIZE AND NOT ZELK2_SANITIZE MATCHES "^(address|undefined|address,undefined|undefined,address)$")
		message(FATAL_ERROR "ZELK2_FUZZ builds with address,undefined; ZELK2_SANITIZE='${ZELK2_SANITIZE}' cannot be combined with it")
	endif()
	# The whole tree, not only the fuzzer files: libFuzzer is guided by the coverage of the code under
	# test, and ASan must see that code's accesses. Executables other than the fuzzers link the
	# sanitizer runtimes alone (they provide the coverage callbacks); the fuzzers add -fsanitize=fuzzer.
	# UBSan reports abort, so that the fuzzer records them as crashes.
	target_compile_options(zelk2_sanitize INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr
		-fno-sanitize-recover=undefined -fno-omit-frame-pointer)
	target_link_options(zelk2_sanitize INTERFACE -fsanitize=address,undefined -fno-sanitize=vptr)
elseif(ZELK2_SANITIZE)
	# UBSan's vptr check needs RTTI, which product code does not have.
	set(_san_flags -fsanitize=${ZELK2_SANITIZE} -fno-omit-frame-pointer)
	if(ZELK2_SANITIZE MATCHES "undefined")
		list(APPEND _san_flags -fno-sanitize=vptr -fno-sanitize-recover=undefined)
	endif()
	target_compile_options(zelk2_sanitize INTERFACE ${_san_flags})
	target_link_options(zelk2_sanitize INTERFACE ${_san_flags})
endif()

add_library(zelk2_common_options INTERFACE)
target_compile_options(zelk2_common_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
# g++ declares the sized operator delete in C++14 and later; clang before 19 only when asked.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
	target_compile_options(zelk2_common_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fsized-deallocation>)
endif()
target_link_libraries(zelk2_common_options INTERFACE zelk2_sanitize)

add_library(zelk2_product_options INTERFACE)
target_compile_options(zelk2_product_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
target_link_libraries(zelk2_product_options INTERFACE zelk2_common_options)

add_library(zelk2_test_options INTERFACE)
target_link_libraries(zelk2_test_options INTERFACE zelk2_common_options)
# Every test executable carries the layers it tests with their debug information; compressed, they
# take about 40 % less disk. The game's tests leave it out altogether (Tests/CMakeLists.txt).
target_link_options(zelk2_test_options INTERFACE -Wl,--compress-debug-sections=zlib)

# The folder of the backend that is not configured; its sources are left out. A test of one
# backend sits in a folder named after it beside the tests of what it tests (Tests/Zelk2/Rendering/GL,
# Tests/Vorn/Graphics/RHI/Vulkan), and is left out of the other build the same way.
if(ZELK2_RENDERER STREQUAL "GL")
	set(ZELK2_OTHER_BACKEND_PATTERN "/Graphics/RHI/Vulkan/")
	set(ZELK2_OTHER_BACKEND_TEST_PATTERN "/Vulkan/")
else()
	set(ZELK2_OTHER_BACKEND_PATTERN "/Graphics/RHI/GL/")
	set(ZELK2_OTHER_BACKEND_TEST_PATTERN "/GL/")
endif()

# zelk2_add_layer(<name> <dir> [EXCLUDE <file>...])
# A layer is one static library (shared with ZELK2_SHARED_LAYERS) made of every .cpp under <dir> but
# the files EXCLUDE names (full paths). Files whose name ends in "Registration.cpp" hold code that must run at load time without
# being referenced (static constructors); they go into an OBJECT library that every user links
# whole, so the linker cannot drop them.
#
# Only the configured backend's folder is compiled: Graphics/RHI/GL or Graphics/RHI/Vulkan.
function(zelk2_add_layer name dir)
	cmake_parse_arguments(PARSE_ARGV 2 _layer "" "" "EXCLUDE")
	file(GLOB_RECURSE _all CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
	if(_layer_EXCLUDE)
		list(REMOVE_ITEM _all ${_layer_EXCLUDE})
	endif()
	set(_startup "")
	set(_sources "")
	foreach(f IN LISTS _all)
		if(f MATCHES "${ZELK2_OTHER_BACKEND_PATTERN}")
			continue()
		elseif(f MATCHES "Registration\\.cpp$")
			list(APPEND _startup ${f})
		else()
			list(APPEND _sources ${f})
		endif()
	endforeach()
	if(ZELK2_SHARED_LAYERS)
		# A shared library keeps every object it is made of, so the start-up files need no
		# separate library; the test options' compressed debug information halves its size.
		add_library(${name} SHARED ${_sources} ${_startup})
		target_link_libraries(${name} PUBLIC zelk2_product_options)
		target_link_options(${name} PRIVATE -Wl,--compress-debug-sections=zlib)
		return()
	endif()
	add_library(${name} STATIC ${_sources})
	target_link_libraries(${name} PUBLIC zelk2_product_options)
	if(_startup)
		add_library(${name}_startup OBJECT ${_startup})
		target_link_libraries(${name}_startup PUBLIC zelk2_product_options)
		# Same include folders and definitions as the layer, whenever the caller adds them.
		target_include_directories(${name}_startup PRIVATE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
		target_compile_definitions(${name}_startup PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
		target_link_libraries(${name} INTERFACE $<TARGET_OBJECTS:${name}_startup>)
	endif()
endfunction()
