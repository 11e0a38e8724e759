# Test executables mirror src/: the engine's tests need no display; the
# screen tests render components into images and run under a display (Xvfb
# on CI). Test suites named *Concurrency* are the ones CI runs under
# ThreadSanitizer.
include(GoogleTest)

set(TLK_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)
set(TLK_UI_TEST_PATTERN "file_table[^/]*_test\\.cpp$|output_format_test\\.cpp$")

file(GLOB TLK_ENGINE_TEST_SOURCES CONFIGURE_DEPENDS
    ${TLK_TESTS_DIR}/catalogue/*_test.cpp
    ${TLK_TESTS_DIR}/conversion/*_test.cpp
    ${TLK_TESTS_DIR}/conversion/encoders/*_test.cpp
    ${TLK_TESTS_DIR}/conversion/sources/*_test.cpp
    ${TLK_TESTS_DIR}/cli/*_test.cpp
    ${TLK_TESTS_DIR}/platform/*_test.cpp
    ${TLK_TESTS_DIR}/platform/${TLK_PLATFORM_FOLDER}/*_test.cpp)
list(FILTER TLK_ENGINE_TEST_SOURCES EXCLUDE REGEX "${TLK_UI_TEST_PATTERN}")

# A path as the tests see it when they run: under Wine, the build machine's
# root is the drive Z:.
function(tlk_path_for_tests variable path)
    if(CMAKE_CROSSCOMPILING AND WIN32)
        set(${variable} "Z:${path}" PARENT_SCOPE)
    else()
        set(${variable} "${path}" PARENT_SCOPE)
    endif()
endfunction()

# The stand-in for the MP3 encoder, which fails, crashes or hangs on demand.
add_executable(tlk_stand_in_encoder ${TLK_TESTS_DIR}/support/stand_in_encoder.cpp)

file(GLOB TLK_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS
    ${TLK_TESTS_DIR}/support/*.cpp
    ${TLK_TESTS_DIR}/support/${TLK_PLATFORM_FOLDER}/*.cpp)
list(FILTER TLK_TEST_SUPPORT_SOURCES EXCLUDE REGEX "/stand_in_encoder\\.cpp$")

tlk_path_for_tests(TLK_TOOL_PATH_FOR_TESTS $<TARGET_FILE:tlkconvert>)
tlk_path_for_tests(TLK_STAND_IN_PATH_FOR_TESTS $<TARGET_FILE:tlk_stand_in_encoder>)
tlk_path_for_tests(TLK_FIXTURES_DIR_FOR_TESTS ${TLK_TESTS_DIR}/conversion/fixtures)
tlk_path_for_tests(TLK_MP3_COMPLIANCE_DIR_FOR_TESTS ${TLK_TESTS_DIR}/conversion/mp3-compliance)

add_library(tlk_test_support STATIC ${TLK_TEST_SUPPORT_SOURCES})
target_include_directories(tlk_test_support PUBLIC ${TLK_TESTS_DIR})
target_link_libraries(tlk_test_support PUBLIC tlk_catalogue GTest::gtest)
target_compile_definitions(tlk_test_support PUBLIC
    TLK_TOOL_PATH="${TLK_TOOL_PATH_FOR_TESTS}"
    TLK_STAND_IN_ENCODER_PATH="${TLK_STAND_IN_PATH_FOR_TESTS}")
add_dependencies(tlk_test_support tlkconvert tlk_stand_in_encoder)

add_executable(tlk_engine_tests ${TLK_ENGINE_TEST_SOURCES})
target_link_libraries(tlk_engine_tests PRIVATE tlk_test_support tlk_cli juce::juce_recommended_warning_flags)
tlk_windows_program(tlk_engine_tests)
target_compile_definitions(tlk_engine_tests PRIVATE
    TLK_FIXTURES_DIR="${TLK_FIXTURES_DIR_FOR_TESTS}"
    TLK_MP3_COMPLIANCE_DIR="${TLK_MP3_COMPLIANCE_DIR_FOR_TESTS}")
gtest_discover_tests(tlk_engine_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS engine TIMEOUT 600)

if(TLK_BUILD_GUI)
    file(GLOB TLK_UI_TEST_SOURCES CONFIGURE_DEPENDS
        ${TLK_TESTS_DIR}/kit/*_test.cpp
        ${TLK_TESTS_DIR}/screen/*_test.cpp
        ${TLK_TESTS_DIR}/catalogue/*_test.cpp
        ${TLK_TESTS_DIR}/conversion/*_test.cpp)
    list(FILTER TLK_UI_TEST_SOURCES INCLUDE REGEX "/kit/|/screen/|${TLK_UI_TEST_PATTERN}")

    file(GLOB TLK_UI_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${TLK_TESTS_DIR}/screen/${TLK_PLATFORM_FOLDER}/*.cpp)

    add_executable(tlk_ui_tests ${TLK_UI_TEST_SOURCES} ${TLK_UI_TEST_SUPPORT_SOURCES})
    target_link_libraries(tlk_ui_tests PRIVATE tlk_test_support tlk_ui juce::juce_recommended_warning_flags)
    gtest_discover_tests(tlk_ui_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ui TIMEOUT 300 RESOURCE_LOCK display_pointer)

    add_subdirectory(${TLK_TESTS_DIR}/app ${CMAKE_BINARY_DIR}/tests/app)
endif()

# Batches resumed after a kill, and split into shards that GNU parallel runs
# side by side, against one whole run. The Windows build runs the same
# engine, whose naming its own tests cover.
if(NOT WIN32)
    add_test(NAME cli.resume_and_shards
             COMMAND /usr/bin/python3 ${TLK_TESTS_DIR}/cli/resume_and_shards_test.py
                     $<TARGET_FILE:tlkconvert> ${CMAKE_BINARY_DIR}/resume-and-shards)
    set_tests_properties(cli.resume_and_shards PROPERTIES LABELS engine TIMEOUT 300)

    # A run killed with its encoders at work, resumed beside a partial file
    # that another process holds.
    add_test(NAME cli.partial_files
             COMMAND /usr/bin/python3 ${TLK_TESTS_DIR}/cli/partial_files_test.py
                     $<TARGET_FILE:tlkconvert> ${CMAKE_BINARY_DIR}/partial-files)
    set_tests_properties(cli.partial_files PROPERTIES LABELS engine TIMEOUT 300)

    # Each output synced before its rename and its folder after, under
    # strace; and with syncs that fail, loaded in front of the C library.
    # Loaded into the encoder too, it carries no sanitizer runtime of its own.
    add_library(tlk_failing_sync SHARED ${TLK_TESTS_DIR}/cli/failing_sync.cpp)
    target_link_libraries(tlk_failing_sync PRIVATE ${CMAKE_DL_LIBS})
    target_compile_options(tlk_failing_sync PRIVATE -fno-sanitize=all)
    target_link_options(tlk_failing_sync PRIVATE -fno-sanitize=all)
    add_test(NAME cli.durable_outputs
             COMMAND /usr/bin/python3 ${TLK_TESTS_DIR}/cli/durable_outputs_test.py
                     $<TARGET_FILE:tlkconvert> ${CMAKE_BINARY_DIR}/durable-outputs $<TARGET_FILE:tlk_failing_sync>)
    set_tests_properties(cli.durable_outputs PROPERTIES LABELS engine TIMEOUT 300)
endif()

# The Windows tool under Wine against the Linux one, on the same files.
if(CMAKE_CROSSCOMPILING AND WIN32)
    set(TLK_LINUX_TOOL ${PROJECT_SOURCE_DIR}/build/src/cli/tlkconvert CACHE FILEPATH
        "The Linux tlkconvert whose results the Windows one must give (scripts/test builds it there)")

    add_test(NAME windows.same_results
             COMMAND /usr/bin/python3 ${TLK_TESTS_DIR}/platform/windows/same_results_test.py
                     ${TLK_LINUX_TOOL} $<TARGET_FILE:tlkconvert> ${CMAKE_BINARY_DIR}/same-results)
    set_tests_properties(windows.same_results PROPERTIES LABELS windows TIMEOUT 900)

    # The installer that scripts/package-windows makes, installed, used and
    # uninstalled silently in a Wine prefix of the test's own.
    add_test(NAME windows.installer
             COMMAND /usr/bin/python3 ${TLK_TESTS_DIR}/platform/windows/installer_test.py
                     ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
    set_tests_properties(windows.installer PROPERTIES LABELS windows TIMEOUT 300)
endif()
