# Debian's JUCE package leaves out the codecs that JUCE normally bundles, so
# the system's libraries provide FLAC, Ogg Vorbis, PNG, JPEG and zlib; MP3
# files are decoded by libmpg123, Opus by libopusfile, and compressed WAV
# files by libsndfile.
if(CMAKE_CROSSCOMPILING AND WIN32)
    # The Windows build (cmake/toolchains/mingw-w64-x86_64.cmake): JUCE's
    # package is the build machine's own (module sources, and juceaide, which
    # runs while building), so it is looked for outside the find root.
    find_package(JUCE 7.0.5 CONFIG REQUIRED
        PATHS /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake /usr/lib/cmake
        NO_CMAKE_FIND_ROOT_PATH)

    # The programs are linked wholly static (see the toolchain file), so the
    # import libraries of DLLs, such as MinGW's libz.dll.a, are passed over.
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
    find_package(PkgConfig REQUIRED)
    find_package(Threads REQUIRED)

    # A static link takes each library's symbols from the ones after it, so
    # the modules are listed with every library before the ones it uses. They
    # include every private dependency (ogg, zlib; FLAC's libm is empty on
    # Windows), so pkg-config's --static is not needed; and its repeated
    # libraries would be merged by CMake into an order that cannot link.
    pkg_check_modules(TLK_AUDIO_CODECS REQUIRED IMPORTED_TARGET libmpg123 sndfile opusfile opus flac vorbisfile vorbisenc vorbis ogg)
    # Without it, FLAC's headers declare the library's functions as imported
    # from a DLL.
    set_property(TARGET PkgConfig::TLK_AUDIO_CODECS APPEND PROPERTY
        INTERFACE_COMPILE_DEFINITIONS FLAC__NO_DLL)
    # libmpg123's private dependency on Windows.
    set_property(TARGET PkgConfig::TLK_AUDIO_CODECS APPEND PROPERTY
        INTERFACE_LINK_LIBRARIES shlwapi)

    if(TLK_BUILD_GUI)
        pkg_check_modules(TLK_IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
    endif()

    # Debian has no Windows build of GoogleTest, but ships its sources.
    if(TLK_BUILD_TESTS)
        set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    endif()
else()
    find_package(JUCE 7.0.5 CONFIG REQUIRED)
    find_package(PkgConfig REQUIRED)
    find_package(Threads REQUIRED)

    pkg_check_modules(TLK_AUDIO_CODECS REQUIRED IMPORTED_TARGET libmpg123 sndfile opusfile flac vorbis vorbisenc vorbisfile ogg)

    if(TLK_BUILD_GUI)
        pkg_check_modules(TLK_IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
    endif()

    if(TLK_BUILD_TESTS)
        find_package(GTest REQUIRED)
    endif()
endif()
