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

# On Windows the package is an NSIS installer, tlkConverter-<version>-setup.exe
# (scripts/package-windows). It holds only the component below, which puts
# the programs at the top of the install folder, where each finds lame.exe
# beside it; the rules above lay out a Linux tree. `cmake --install` leaves
# the component out unless it is asked for.
if(WIN32)
    set(_tlk_windows_component windows_installer)

    foreach(program IN ITEMS tlkConverter tlkconvert)
        if(TARGET ${program})
            install(TARGETS ${program} RUNTIME DESTINATION .
                    COMPONENT ${_tlk_windows_component} EXCLUDE_FROM_ALL)
        endif()
    endforeach()

    install(FILES /usr/share/common-licenses/GPL-3 DESTINATION . RENAME COPYING.txt
            COMPONENT ${_tlk_windows_component} EXCLUDE_FROM_ALL)

    # LAME is a separate program under the LGPL; its licence goes with it,
    # taken from the source tree scripts/build-windows built it from.
    set(_tlk_encoder ${TLK_WINDOWS_DEPS_PREFIX}/bin/lame.exe)
    if(EXISTS ${_tlk_encoder})
        file(GLOB _tlk_encoder_licence CONFIGURE_DEPENDS ${TLK_WINDOWS_DEPS_PREFIX}/../src/lame/lame-*/COPYING)
        list(LENGTH _tlk_encoder_licence _tlk_licences)
        if(NOT _tlk_licences EQUAL 1)
            message(FATAL_ERROR "lame.exe is built, but its licence was not found once in "
                                "${TLK_WINDOWS_DEPS_PREFIX}/../src/lame/lame-*/COPYING: ${_tlk_encoder_licence}")
        endif()
        install(PROGRAMS ${_tlk_encoder} DESTINATION .
                COMPONENT ${_tlk_windows_component} EXCLUDE_FROM_ALL)
        install(FILES ${_tlk_encoder_licence} DESTINATION . RENAME lame-COPYING.txt
                COMPONENT ${_tlk_windows_component} EXCLUDE_FROM_ALL)
    endif()

    set(CPACK_GENERATOR NSIS)
    # One component, installed whole: the installer has no components page.
    set(CPACK_MONOLITHIC_INSTALL ON)
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};${_tlk_windows_component};/")
    # The Debian package's /usr would become a folder inside the install folder.
    set(CPACK_PACKAGING_INSTALL_PREFIX /)
    set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-setup")
    set(CPACK_PACKAGE_INSTALL_DIRECTORY ${PROJECT_NAME})
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${PROJECT_NAME})
    set(CPACK_RESOURCE_FILE_LICENSE /usr/share/common-licenses/GPL-3)
    set(CPACK_NSIS_PACKAGE_NAME ${PROJECT_NAME})
    set(CPACK_NSIS_DISPLAY_NAME ${PROJECT_NAME})
    set(CPACK_NSIS_INSTALLED_ICON_NAME tlkConverter.exe)
    set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
    # Installing over an earlier version runs its uninstaller first, so that
    # no file of it stays behind.
    set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
    # A 64-bit installer (Debian's NSIS has the stubs) registers the 64-bit
    # programs where 64-bit programs are listed, not under WOW6432Node, and
    # runs under a Wine without its 32-bit part.
    set(CPACK_NSIS_DEFINES "Target amd64-unicode")
    set(CPACK_NSIS_CREATE_ICONS_EXTRA
        "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\tlkConverter.lnk' '$INSTDIR\\\\tlkConverter.exe'")
    set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\tlkConverter.lnk'")
    # CPack's uninstaller deletes Software\Tallakin\tlkConverter but leaves
    # Software\Tallakin behind, empty. Deleting both first changes nothing
    # else: it reads the Start menu folder back from the uninstall key.
    set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
        "DeleteRegKey SHCTX 'Software\\\\Tallakin\\\\tlkConverter'
  DeleteRegKey /ifempty SHCTX 'Software\\\\Tallakin'")

    # NSIS takes its icons in the .ico format, which ImageMagick makes from
    # the application's PNG renders.
    find_program(TLK_IMAGEMAGICK_CONVERT convert)
    if(TLK_IMAGEMAGICK_CONVERT)
        set(_tlk_icon ${_tlk_docs}/tlkConverter.ico)
        set(_tlk_icon_sources
            ${PROJECT_SOURCE_DIR}/src/assets/icon-16.png
            ${PROJECT_SOURCE_DIR}/src/assets/icon-32.png
            ${PROJECT_SOURCE_DIR}/src/assets/icon-48.png
            ${PROJECT_SOURCE_DIR}/src/assets/icon.png)
        add_custom_command(OUTPUT ${_tlk_icon}
            COMMAND ${TLK_IMAGEMAGICK_CONVERT} ${_tlk_icon_sources} ${_tlk_icon}
            DEPENDS ${_tlk_icon_sources}
            VERBATIM)
        add_custom_target(tlk_installer_icon ALL DEPENDS ${_tlk_icon})
        set(CPACK_NSIS_MUI_ICON ${_tlk_icon})
        set(CPACK_NSIS_MUI_UNIICON ${_tlk_icon})
    endif()
endif()

include(CPack)
