# The window-icon test reads the icon back from the X server.
find_package(X11 REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE X11::X11 ZLIB::ZLIB)
