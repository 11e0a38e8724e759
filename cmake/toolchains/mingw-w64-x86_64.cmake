# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (GCC 12) on a
# Linux machine; scripts/build-windows uses it, with the codec libraries it
# cross-builds in TLK_WINDOWS_DEPS_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TLK_MINGW_TRIPLET x86_64-w64-mingw32)
set(TLK_MINGW_SYSROOT /usr/${TLK_MINGW_TRIPLET})

# GCC's win32 thread model has no std::thread or std::mutex; the posix one
# has them, on winpthreads.
set(CMAKE_C_COMPILER ${TLK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TLK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TLK_MINGW_TRIPLET}-windres)

set(TLK_WINDOWS_DEPS_PREFIX "" CACHE PATH
    "Where the Windows builds of the codec libraries are installed")
# try_compile projects see only the variables listed here, and the toolchain
# file runs again inside them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TLK_WINDOWS_DEPS_PREFIX)

# Headers and libraries come from the MinGW sysroot and the dependency
# prefix only, never from the build machine's /usr; its programs still run.
set(CMAKE_FIND_ROOT_PATH ${TLK_MINGW_SYSROOT} ${TLK_WINDOWS_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Set here rather than by the calling script, so that the reconfiguration a
# build starts on its own cannot fall back on the Linux libraries' .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${TLK_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:${TLK_MINGW_SYSROOT}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# The programs link libgcc, libstdc++ and winpthreads statically, so they
# run without MinGW's DLLs beside them; ctest runs them through Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
