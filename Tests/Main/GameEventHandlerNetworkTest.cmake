# Bots and a stand-in server speak raw ENet to the root controller, others raw WebSocket.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ENET OpenSSL::Crypto)
# The level fixture writers pack their bodies with zlib themselves.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
# The network threads report to the root controller while its main thread reads what they store.
set(TEST_LABELS tsan)
