# Debian's JUCE package leaves out the codecs that JUCE normally bundles, so
# the system's libraries provide FLAC, Ogg Vorbis, PNG, JPEG and zlib.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(TLK_AUDIO_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

if(TLK_BUILD_GUI)
    pkg_check_modules(TLK_IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
endif()

if(TLK_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
