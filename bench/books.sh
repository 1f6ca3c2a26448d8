# Sourced by the Xvfb benchmarks after tests/x11/lib.sh: the generated books
# given on their command line, or written now into the session's folder.

# bench_books BUILD_DIR BOOKS_DIR: prints the folder that holds the books.
bench_books() {
    local build=$1 books=$2
    if [[ -z $books ]]; then
        books=$X11_TMP/books
        mkdir -p "$books" || fail "cannot make $books"
        "$build/bench/bench_tarvelin" --write-books="$books" >/dev/null 2>&1 ||
            fail "bench_tarvelin --write-books failed"
    fi
    printf '%s\n' "$books"
}
