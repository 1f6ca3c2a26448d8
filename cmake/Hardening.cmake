# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all): stack protector and clash protection, control-flow
# protection, fortified libc calls, format checks, position-independent
# executables, and a read-only relocation table bound at start.
# Left out of the instrumented builds, whose own checks these would blur.
option(TARVELIN_HARDEN "Build with Debian's hardening flags" ON)
if(TARVELIN_HARDEN AND NOT TARVELIN_SANITIZE AND NOT TARVELIN_FUZZ)
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat
                        -Werror=format-security)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
        add_compile_options(-fcf-protection)
    endif()
    # Fortified calls need the optimizer; a Debug build goes without.
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
