# Encodes its own Ogg files in-process and speaks to OpenAL through the support header.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::VORBISENC OpenAL::OpenAL)
