# Every external dependency is a Debian package, found here once and used by target name.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
# JSON documents (graphics descriptors); reached only through Zelk2/Resources/JsonDocument.cpp.
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
# The game protocol over UDP; Debian's ENet addresses IPv4 only, and one file of the game calls it
# (Zelk2/Multiplayer/EnetAdapter.cpp).
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
# The WebSocket transport: websocketpp (headers only) over standalone asio, with OpenSSL for TLS;
# reached only through Zelk2/Multiplayer/WebSocketEndpoints.cpp.
find_path(WEBSOCKETPP_INCLUDE_DIR websocketpp/version.hpp REQUIRED)
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(OpenAL REQUIRED)
# Vorbis decoding and tracker modules for the engine's audio; vorbisenc, vorbis and ogg only for
# the tests, which encode their own Ogg files in-process.
pkg_check_modules(AUDIOCODECS REQUIRED IMPORTED_TARGET vorbisfile libopenmpt)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
# The window, events, input devices and the OpenGL context; epoxy loads the OpenGL entry points.
find_package(SDL2 REQUIRED CONFIG)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
# The Vulkan build compiles its shader programs to SPIR-V at build time and checks every module;
# the loader itself is reached through SDL at run time, never linked.
if(ZELK2_RENDERER STREQUAL "Vulkan")
	find_package(Vulkan REQUIRED COMPONENTS glslc)
	find_program(ZELK2_SPIRV_VAL spirv-val REQUIRED)
endif()
