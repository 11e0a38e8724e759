# The folders of src/ stand in one order, and a folder's files include only
# from the folders before it: the platform layer and the interface kit, the
# engine (conversion), the list of files (catalogue), the screens, and the
# front ends on top. An include against that order fails the build, so a
# back-reference cannot creep in unnoticed.
#
# Included from src/CMakeLists.txt, this file defines the target
# tlk_folder_order; run with cmake -P, it checks the sources.

set(TLK_FOLDERS_INCLUDED_BY_platform "")
set(TLK_FOLDERS_INCLUDED_BY_kit "")
set(TLK_FOLDERS_INCLUDED_BY_conversion platform kit)
set(TLK_FOLDERS_INCLUDED_BY_catalogue platform kit conversion)
set(TLK_FOLDERS_INCLUDED_BY_screen platform kit conversion catalogue)
set(TLK_FOLDERS_INCLUDED_BY_cli platform conversion catalogue)
set(TLK_FOLDERS_INCLUDED_BY_app platform kit conversion catalogue screen)

if(NOT CMAKE_SCRIPT_MODE_FILE)
    file(GLOB_RECURSE TLK_CHECKED_SOURCES CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/src/*.h
        ${PROJECT_SOURCE_DIR}/src/*.cpp)
    set(stamp ${CMAKE_BINARY_DIR}/folder-order.checked)

    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DTLK_SOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DTLK_STAMP=${stamp}
                -P ${CMAKE_CURRENT_LIST_FILE}
        DEPENDS ${TLK_CHECKED_SOURCES} ${CMAKE_CURRENT_LIST_FILE}
        COMMENT "Checking that src/ folders include one way only"
        VERBATIM)
    add_custom_target(tlk_folder_order DEPENDS ${stamp})
    return()
endif()

cmake_minimum_required(VERSION 3.22)

file(GLOB_RECURSE sources ${TLK_SOURCE_DIR}/*.h ${TLK_SOURCE_DIR}/*.cpp)
set(problems "")

foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative ${TLK_SOURCE_DIR} ${source})
    string(REGEX MATCH "^[^/]+" folder "${relative}")

    if(NOT DEFINED TLK_FOLDERS_INCLUDED_BY_${folder})
        list(APPEND problems "${relative}: the folder ${folder} has no place in cmake/FolderOrder.cmake")
        continue()
    endif()

    get_filename_component(directory ${source} DIRECTORY)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")

    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")

        # Quoted includes are looked for beside the file first, then from src/.
        if(EXISTS ${directory}/${included})
            get_filename_component(target ${directory}/${included} ABSOLUTE)
        elseif(EXISTS ${TLK_SOURCE_DIR}/${included})
            get_filename_component(target ${TLK_SOURCE_DIR}/${included} ABSOLUTE)
        else()
            continue()
        endif()

        file(RELATIVE_PATH target_relative ${TLK_SOURCE_DIR} ${target})
        string(REGEX MATCH "^[^/]+" target_folder "${target_relative}")

        if(target_relative MATCHES "^\\.\\." OR target_folder STREQUAL folder)
            continue()
        endif()

        if(NOT target_folder IN_LIST TLK_FOLDERS_INCLUDED_BY_${folder})
            list(APPEND problems "${relative} includes ${target_relative}, but ${folder} comes before ${target_folder}")
        endif()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Includes against the order of the folders:\n  ${text}")
endif()

file(TOUCH ${TLK_STAMP})
