# The peer: a raw websocketpp echo pair, compiled here from the same patched headers as the transport,
# with exceptions and without RTTI, as the transport's own file is.
target_include_directories(${BENCH_TARGET} BEFORE PRIVATE ${ZELK2_WEBSOCKETPP_OVERLAY})
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/WebSocketBenchmark.cpp PROPERTIES
	COMPILE_OPTIONS "-fexceptions"
	COMPILE_DEFINITIONS "ASIO_STANDALONE;ASIO_NO_TYPEID")
target_link_libraries(${BENCH_TARGET} PRIVATE OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
add_dependencies(${BENCH_TARGET} zelk2_websocketpp_overlay)
