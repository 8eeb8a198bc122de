# Bots speak raw ENet and raw WebSocket (the hand-written bot's handshake takes SHA-1).
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ENET OpenSSL::Crypto)
