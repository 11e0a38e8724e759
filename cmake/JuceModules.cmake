# JUCE's modules are compiled once, into two static libraries:
#   tlk_juce_engine  the modules the engine needs; it opens no display and is
#                    all that the command-line tool and the engine tests link;
#   tlk_juce_gui     the windowing, graphics and audio-device modules on top,
#                    for the application and the screen tests.
# Every target that lists a JUCE module compiles it again, so nothing else in
# the project links juce:: module targets directly.

set(TLK_JUCE_CONFIG
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_JACK=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_AU=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_APPLICATION_NAME_STRING="tlkConverter"
    JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")

function(tlk_export_usage_requirements target)
    target_include_directories(${target} INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE
        $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
endfunction()

add_library(tlk_juce_engine STATIC)
target_link_libraries(tlk_juce_engine
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_audio_basics
        juce::juce_audio_formats
    PUBLIC
        PkgConfig::TLK_AUDIO_CODECS
        Threads::Threads
        juce::juce_recommended_config_flags)
target_compile_definitions(tlk_juce_engine PUBLIC ${TLK_JUCE_CONFIG})
tlk_export_usage_requirements(tlk_juce_engine)
set_target_properties(tlk_juce_engine PROPERTIES POSITION_INDEPENDENT_CODE ON)

if(TLK_BUILD_GUI)
    add_subdirectory(cmake/juce_gui)
endif()
