# Hand-written WebSocket peers (the fixture's server answers the handshake with SHA-1).
target_link_libraries(${TEST_TARGET} PRIVATE OpenSSL::Crypto)
set(TEST_LABELS tsan)
