# Starts the built program itself; bots speak raw ENet to it.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_PROGRAM="${CMAKE_BINARY_DIR}/zelk2")
add_dependencies(${TEST_TARGET} zelk2)
# The player's program runs through the program driver.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ENET OpenSSL::Crypto programdriver)
# The level fixture writers pack their bodies with zlib themselves.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
