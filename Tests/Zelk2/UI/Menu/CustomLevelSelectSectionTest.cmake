# The level file fixture writer packs with zlib. The scanning thread runs beside the menu.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
set(TEST_LABELS tsan)
