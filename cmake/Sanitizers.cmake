# Sanitizer builds apply to every target, JUCE's own code included, so that
# the instrumented engine and its framework agree on the runtime.
if(TLK_SANITIZE)
    set(_tlk_sanitize_flags "-fsanitize=${TLK_SANITIZE}" -fno-omit-frame-pointer -g)

    if(TLK_SANITIZE MATCHES "undefined")
        # Shifting negative samples left is how JUCE's codecs scale them;
        # C++20 defines it and every compiler does it the same way.
        list(APPEND _tlk_sanitize_flags -fno-sanitize-recover=undefined -fno-sanitize=shift-base)
    endif()

    add_compile_options(${_tlk_sanitize_flags})
    add_link_options("-fsanitize=${TLK_SANITIZE}")
endif()
