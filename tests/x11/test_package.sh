#!/usr/bin/env bash
# The Debian package: its files, and its launcher started as the menu would
# start it, with the system's Qt: the calendar opens, and closing it writes the
# data file under ~/.local/share/tarvelin, and the computer's own state beside
# it, nowhere else.
# Usage: test_package.sh PATH-TO-TARVELIN (the package is looked for, and made
# with cpack when missing or older than the program, in the same build folder)
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

x11_init "${1:-}" 1920x1080
for tool in cpack dpkg dpkg-deb; do
    command -v "$tool" >/dev/null || fail "missing tool: $tool"
done

build_dir=$(dirname "$TARVELIN_BIN")
deb=$build_dir/tarvelin_0.1.0_amd64.deb
if [[ ! -f $deb || $TARVELIN_BIN -nt $deb ]]; then
    note "making $deb with cpack"
    (cd "$build_dir" && timeout 120 cpack -G DEB) >"$X11_TMP/cpack.log" 2>&1 ||
        fail "cpack -G DEB failed: $(tail -n 20 "$X11_TMP/cpack.log")"
fi
[[ -f $deb ]] || fail "no package $deb after cpack"

root=$X11_TMP/root
mkdir -p "$root"
dpkg -x "$deb" "$root" || fail "dpkg -x $deb failed"
for file in usr/bin/tarvelin usr/bin/tarvelin-launcher; do
    [[ -f $root/$file && -x $root/$file ]] || fail "package: expected the executable /$file"
done
[[ $(head -c 4 "$root/usr/bin/tarvelin" | od -An -c | tr -d ' ') == '177ELF' ]] ||
    fail "package: /usr/bin/tarvelin is not an ELF program"
for file in usr/share/applications/org.tarvelin.Tarvelin.desktop \
    usr/share/icons/hicolor/scalable/apps/org.tarvelin.Tarvelin.svg \
    usr/share/metainfo/org.tarvelin.Tarvelin.metainfo.xml; do
    [[ -s $root/$file ]] || fail "package: expected the file /$file"
done
grep -qx 'Exec=tarvelin-launcher %f' "$root/usr/share/applications/org.tarvelin.Tarvelin.desktop" ||
    fail "package: the menu entry does not start tarvelin-launcher with the file it opens"
grep -qx 'MimeType=text/calendar;' "$root/usr/share/applications/org.tarvelin.Tarvelin.desktop" ||
    fail "package: the menu entry does not take iCalendar files"
expect_eq "package name" tarvelin "$(dpkg-deb -f "$deb" Package)"
dpkg-deb -f "$deb" Depends | grep -q 'libical3' ||
    fail "package: expected a dependency on libical3, saw: $(dpkg-deb -f "$deb" Depends)"
pass "package holds the program, the launcher, the menu entry, the icon and the metainfo"

# What Debian's own checker says: no error and no warning (hardening, copyright,
# changelog, description, manual pages among them).
command -v lintian >/dev/null || fail "missing tool: lintian"
timeout 300 lintian --no-cfg --fail-on error,warning "$deb" >"$X11_TMP/lintian.log" 2>&1 ||
    fail "lintian failed: $(cat "$X11_TMP/lintian.log")"
complaints=$(grep -E '^[EW]: ' "$X11_TMP/lintian.log" || true)
[[ -z $complaints ]] || fail "lintian: $complaints"
pass "lintian reports no error and no warning"
for page in man1/tarvelin.1.gz man1/tarvelin-launcher.1.gz pt_BR/man1/tarvelin.1.gz \
    pt_BR/man1/tarvelin-launcher.1.gz; do
    [[ -s $root/usr/share/man/$page ]] || fail "package: expected the manual page $page"
done
# Every option the program lists has an entry (a tagged paragraph) in both
# manual pages; groff writes a long option's dashes as \-\-.
options=$("$TARVELIN_BIN" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[[ -n $options ]] || fail "no option found in tarvelin --help"
for page in man1/tarvelin.1.gz pt_BR/man1/tarvelin.1.gz; do
    tags=$(gzip -dc "$root/usr/share/man/$page" | sed 's/\\-/-/g' | awk '/^\.TP/ { getline; print }')
    for option in $options; do
        grep -qw -- "$option" <<<"$tags" || fail "manual page $page has no entry for $option"
    done
done
pass "both manual pages describe every option of tarvelin --help"
for dep in qt6-translations-l10n fonts-dejavu-core fonts-liberation fonts-noto-color-emoji; do
    dpkg-deb -f "$deb" Depends | grep -qw -- "$dep" || fail "package: does not depend on $dep"
done
pass "manual pages in English and Portuguese; depends on Qt's translations and every font"

# The launcher from the unpacked tree, in a fresh home, from an empty working
# folder; the library path is left as it is.
home=$X11_TMP/user
mkdir -p "$home"
TARVELIN_BIN=$root/usr/bin/tarvelin-launcher
APP_ENV=(-u XDG_DATA_HOME HOME="$home")
app_start
app_wait_window
expect_geometry "$APP_WIN" 270x310+1500+0 "the packaged program's window at the default place"

# The launcher handed over to the program itself, which uses the system's Qt.
expect_eq "program behind the launcher" "$(readlink -f "$root/usr/bin/tarvelin")" \
    "$(readlink -f "/proc/$APP_PID/exe")"
expect_eq "its working folder" "$home/.local/share/tarvelin" "$(readlink -f "/proc/$APP_PID/cwd")"
qt=$(awk '$NF ~ /libQt6Widgets\.so/ { print $NF; exit }' "/proc/$APP_PID/maps")
[[ -n $qt ]] || fail "no libQt6Widgets loaded by the packaged program"
[[ $qt == /usr/lib/* || $qt == /lib/* ]] || fail "Qt: expected the system's libQt6Widgets, saw $qt"
pass "the packaged program runs on the system's Qt: $qt"

# iCalendar and sync come as a module loaded at their first use: installed,
# and neither it nor its libraries mapped by a start with sync off.
module=$(cd "$root" && find usr -name tarvelin-exchange.so)
[[ -n $module ]] || fail "package: no tarvelin-exchange.so"
mapped=$(awk '$NF ~ /tarvelin-exchange|libical|libQt6Network|libqt6keychain|libkrb5/ { print $NF }' \
    "/proc/$APP_PID/maps" | sort -u | tr '\n' ' ')
[[ -z $mapped ]] || fail "at start with sync off, expected none of the exchange libraries, saw: $mapped"
pass "the exchange module /$module is installed and not loaded at start"

read -r cx cy < <(glyph_centre "$(close_control_glyph "$APP_WIN")")
click_at "$APP_WIN" "$cx" "$cy"
app_wait_exit 10
expect_eq "exit status after the close control" 0 "$APP_STATUS"
expect_file_bytes "$home/.local/share/tarvelin/tarvelin.json" '{
    "appointments": {},
    "config": {
        "x": 1500,
        "y": 0
    }
}' "closing writes the data file under ~/.local/share/tarvelin"
expect_local_position 1500 0 "closing keeps the position in the computer's own state" \
    "$home/.local/share/tarvelin/tarvelin.json" "$home/.local/share"
# The packaged program finds its module where it was installed.
mkdir -p "$X11_TMP/headless"
exported=$(cd "$X11_TMP/headless" && timeout 30 "$root/usr/bin/tarvelin" --export - 2>"$X11_TMP/export.log") ||
    fail "the packaged program's --export failed: $(cat "$X11_TMP/export.log")"
[[ $exported == BEGIN:VCALENDAR* ]] || fail "the packaged program's --export wrote: $exported"
pass "the packaged program exports through its installed module"
written=$(ls -A "$X11_WORK")
[[ -z $written ]] || fail "working folder: expected nothing written there, saw: $written"
pass "nothing written in the working folder"
# Beside the data file: the computer's id, made at the first start, and the
# folder of its own state of each data file.
expect_eq "files in the data folder" "computer-id files tarvelin.json" \
    "$(ls -A "$home/.local/share/tarvelin" | tr '\n' ' ' | sed 's/ $//')"
[[ $(cat "$home/.local/share/tarvelin/computer-id") =~ ^[0-9a-f]{16}$ ]] ||
    fail "computer id: expected 16 hex digits, saw \"$(cat "$home/.local/share/tarvelin/computer-id")\""
pass "a computer id of 16 hex digits made at the first start"
