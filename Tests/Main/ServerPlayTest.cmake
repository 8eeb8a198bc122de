# Starts the built program itself; join bots speak raw ENet to it and play its level.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_PROGRAM="${CMAKE_BINARY_DIR}/zelk2")
add_dependencies(${TEST_TARGET} zelk2)
# The bots' WebSocket handshake hashes with OpenSSL; their asset answers and the level fixture writers use zlib.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ENET OpenSSL::Crypto ZLIB::ZLIB)
