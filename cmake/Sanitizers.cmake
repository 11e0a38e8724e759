# Sanitizer builds apply to every target, JUCE's own code included, so that
# the instrumented engine and its framework agree on the runtime.
if(TLK_SANITIZE)
    set(_tlk_sanitize_flags "-fsanitize=${TLK_SANITIZE}" -fno-omit-frame-pointer -g)

    if(TLK_SANITIZE MATCHES "undefined")
        list(APPEND _tlk_sanitize_flags -fno-sanitize-recover=undefined)
    endif()

    add_compile_options(${_tlk_sanitize_flags})
    add_link_options("-fsanitize=${TLK_SANITIZE}")
endif()
