# libFuzzer builds: every target, JUCE's modules included, is compiled with
# the fuzzer's coverage instrumentation, and the targets under fuzz/ link
# libFuzzer itself. Only clang has libFuzzer; configure a folder of its own:
#
#   CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja \
#       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTLK_FUZZ=ON -DTLK_SANITIZE=address,undefined \
#       -DTLK_BUILD_GUI=OFF -DTLK_BUILD_TESTS=OFF -DTLK_BUILD_BENCH=OFF
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TLK_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
endif()

add_compile_options(-fsanitize=fuzzer-no-link)

function(tlk_add_fuzzer name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE tlk_engine)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
