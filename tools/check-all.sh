#!/usr/bin/env bash
# Sanitized test suite (AddressSanitizer + UBSan, gcc), then the fuzz test (libFuzzer,
# clang), each in a build folder of its own so that build/ is left alone; then memcheck
# of one session and the month-long soak (about 6 minutes) of the real program. Sized
# for a 2-core CI runner.
#
#   JOBS            build and test jobs (default 2)
#   FUZZ_SECONDS    time the fuzz test fuzzes (default 60)
#   TARVELIN_KILLS  SIGKILLs of tst_kill_during_save in the sanitized run (default 100;
#                   the normal suite does 300, and a sanitized save is ~8x slower)
#   SOAK_RATE       simulated seconds per real second of the soak (default 7200)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-2}
export TARVELIN_KILLS=${TARVELIN_KILLS:-100}
started=$SECONDS

step() { printf '\n== %s [%ds]\n' "$1" $((SECONDS - started)); }

step "sanitized build (build-asan)"
cmake -S . -B build-asan -G Ninja -DTARVELIN_SANITIZE=ON
# Without include(cmake/Sanitizers.cmake) in CMakeLists.txt the option would do nothing.
if ! grep -q -- '-fsanitize=address' build-asan/compile_commands.json; then
    echo "build-asan is not instrumented: CMakeLists.txt must include cmake/Sanitizers.cmake" >&2
    exit 1
fi
cmake --build build-asan -j "$jobs"

step "sanitized suite"
# Leaks that belong to system libraries only (see the file).
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
ctest --test-dir build-asan -LE 'x11|window|fuzz|tools' --output-on-failure -j "$jobs"

step "fuzz build (build-fuzz)"
cmake -S . -B build-fuzz -G Ninja -DTARVELIN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j "$jobs" --target fuzz_data_file fuzz_icalendar

step "fuzz test"
ctest --test-dir build-fuzz -L fuzz --output-on-failure

step "memcheck of one scripted session of the real program"
bash tests/memcheck/run.sh build/tarvelin

step "soak: a month of the real program with its clock sped up"
bash tests/soak/run.sh build/tarvelin

step "all passed"
