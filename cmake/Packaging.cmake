# What `cmake --install` puts in place besides the programs (their manual
# pages, the copyright and the changelog), and the Debian package that
# `cpack -G DEB` (scripts/package) makes of it: tlkconverter_<version>_<arch>.deb.
include(GNUInstallDirs)

set(TLK_PACKAGE_NAME tlkconverter)
set(TLK_PACKAGE_MAINTAINER "Tallakin <tlkconverter@tallakin.invalid>"
    CACHE STRING "The Debian package's maintainer, as \"Name <address>\"")

# The changelog's date; SOURCE_DATE_EPOCH, when set, makes it reproducible.
string(TIMESTAMP TLK_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(_tlk_docs ${CMAKE_BINARY_DIR}/packaging)
find_program(TLK_GZIP gzip)

# Manual pages and the changelog are installed gzipped at the highest
# compression and without a timestamp, as Debian's policy wants them.
function(tlk_install_gzipped template name destination)
    configure_file(${template} ${_tlk_docs}/${name} @ONLY)

    if(NOT TLK_GZIP)
        install(FILES ${_tlk_docs}/${name} DESTINATION ${destination})
        return()
    endif()

    add_custom_command(OUTPUT ${_tlk_docs}/gz/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${_tlk_docs}/${name} ${_tlk_docs}/gz/${name}
        COMMAND ${TLK_GZIP} -9nf ${_tlk_docs}/gz/${name}
        DEPENDS ${_tlk_docs}/${name}
        VERBATIM)
    add_custom_target(tlk_gzip_${name} ALL DEPENDS ${_tlk_docs}/gz/${name}.gz)
    install(FILES ${_tlk_docs}/gz/${name}.gz DESTINATION ${destination})
endfunction()

tlk_install_gzipped(${PROJECT_SOURCE_DIR}/src/cli/tlkconvert.1.in tlkconvert.1 ${CMAKE_INSTALL_MANDIR}/man1)

if(TLK_BUILD_GUI)
    tlk_install_gzipped(${PROJECT_SOURCE_DIR}/src/app/tlkConverter.1.in tlkConverter.1 ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(_tlk_package_docs ${CMAKE_INSTALL_DATADIR}/doc/${TLK_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${_tlk_package_docs})
tlk_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog ${_tlk_package_docs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TLK_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Tallakin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch converter of audio files, with a window and a command line")
set(CPACK_PACKAGE_DESCRIPTION
    "tlkConverter converts batches of WAV, BWF, AIFF, FLAC, MP3 and Ogg Vorbis
files into one of thirteen output formats: 16 or 24 bit WAV or AIFF, MP3 at
128, 192 or 320 kbit/s through the LAME encoder, Ogg Vorbis at three
qualities, or FLAC at three compression levels. Outputs are stereo at the
source's sample rate, and no existing file is ever replaced.

The package holds the desktop application tlkConverter and the command-line
tool tlkconvert, which converts the same way from a terminal or a script.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TLK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The libraries the programs link are found by dpkg-shlibdeps. JUCE opens
# the X11 libraries itself at run time (juce_linux_X11_Symbols.h), so they
# are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "lame")
# The folder chooser is the desktop's own when one of these is there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zenity | kdialog")

include(CPack)
