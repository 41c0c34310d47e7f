# Compile flags as targets, never as global options: every target of ours links orvelle_warnings and
# orvelle_sanitize (through orvelle_target_defaults), and a dependency from outside sees none of them.

add_library(orvelle_warnings INTERFACE)
target_compile_options(orvelle_warnings INTERFACE -Wall -Wextra -Wpedantic)

# AddressSanitizer and UndefinedBehaviorSanitizer with ORVELLE_SANITIZE; in a fuzz build every library
# is also instrumented for libFuzzer's coverage (the fuzz programs add the fuzzer's main themselves),
# so the fuzzer sees the engine's edges, not just its own.
add_library(orvelle_sanitize INTERFACE)
if(ORVELLE_SANITIZE OR ORVELLE_FUZZ)
  target_compile_options(orvelle_sanitize INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                    -fno-sanitize-recover=undefined)
  target_link_options(orvelle_sanitize INTERFACE -fsanitize=address,undefined)
endif()
if(ORVELLE_FUZZ)
  target_compile_options(orvelle_sanitize INTERFACE -fsanitize=fuzzer-no-link)
endif()

function(orvelle_target_defaults target)
  target_link_libraries(${target} PRIVATE orvelle_warnings orvelle_sanitize)
endfunction()
