# Bots speak raw ENet and raw WebSocket (the hand-written server answers the handshake with SHA-1).
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ENET OpenSSL::Crypto)
set(TEST_LABELS tsan)
