# Instrumented builds, both off by default; include this before any target is defined.
#
# TARVELIN_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer over the program
# and the whole test suite (gcc or clang). Undefined behaviour aborts instead of
# printing and going on, so a test that hits it fails.
#
# TARVELIN_FUZZ: the libFuzzer targets of fuzz/ (clang only). Every library gets
# coverage instrumentation and both sanitizers; only the fuzz targets link the
# libFuzzer driver.
option(TARVELIN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TARVELIN_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

set(_tarvelin_sanitizers -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)

if(TARVELIN_SANITIZE)
    add_compile_options(${_tarvelin_sanitizers})
    add_link_options(${_tarvelin_sanitizers})
endif()

if(TARVELIN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TARVELIN_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link ${_tarvelin_sanitizers})
    add_link_options(${_tarvelin_sanitizers})
endif()

# Sanitizer settings every test inherits through ctest (a value already in the
# environment wins): leaks are reported, and the first report ends the test.
if(TARVELIN_SANITIZE OR TARVELIN_FUZZ)
    set(_tarvelin_sanitizer_env "${CMAKE_BINARY_DIR}/sanitizer_env.cmake")
    file(WRITE "${_tarvelin_sanitizer_env}"
         "if(NOT DEFINED ENV{ASAN_OPTIONS})\n"
         "    set(ENV{ASAN_OPTIONS} \"detect_leaks=1:abort_on_error=1:strict_init_order=1\")\n"
         "endif()\n"
         "if(NOT DEFINED ENV{UBSAN_OPTIONS})\n"
         "    set(ENV{UBSAN_OPTIONS} \"print_stacktrace=1:halt_on_error=1\")\n"
         "endif()\n")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES
                 "${_tarvelin_sanitizer_env}")
endif()
