# The typefaces and pictures are compiled into the program; nothing is read
# from disk at run time. The resource names follow the file names
# (logo.png becomes BinaryData::logo_png).
juce_add_binary_data(tlk_assets
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES
        ${PROJECT_SOURCE_DIR}/src/assets/fonts/OpenSans-Regular.ttf
        ${PROJECT_SOURCE_DIR}/src/assets/fonts/OpenSans-Semibold.ttf
        ${PROJECT_SOURCE_DIR}/src/assets/fonts/OpenSans-Bold.ttf
        ${PROJECT_SOURCE_DIR}/src/assets/fonts/OpenSans-ExtraBold.ttf
        ${PROJECT_SOURCE_DIR}/src/assets/logo.png
        ${PROJECT_SOURCE_DIR}/src/assets/plus.svg
        ${PROJECT_SOURCE_DIR}/src/assets/nope.svg
        ${PROJECT_SOURCE_DIR}/src/assets/icon.png)
set_target_properties(tlk_assets PROPERTIES POSITION_INDEPENDENT_CODE ON)
