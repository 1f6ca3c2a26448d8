#!/usr/bin/env bash
# Sync in a real window, against a real server (Radicale): the title strip's
# menu opens "Sincronização…"; "Testar" with a wrong password turns nothing
# on; "Salvar" with the right one does, and the sync mark shows on the title
# strip, green once synced; with the server stopped, "Sincronizar agora" turns
# it grey (offline), and green again once the server is back. The password is
# in no file.
# Usage: test_sync_mark.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=tests/x11/radicale.sh
source "$(dirname "$0")/radicale.sh"

readonly DIALOG_TITLE="Tarvelin - Sincronização"
readonly NOTICE_TITLE="Tarvelin - Sincronização ativada"
readonly GREEN=2E7D32 GREY=616161

x11_init "${1:-}" 800x600
radicale_start
# Settings in the session's folders; no secret store answers here.
APP_ENV=(XDG_CONFIG_HOME="$X11_TMP/home/config" XDG_DATA_HOME="$X11_TMP/home/data"
    DBUS_SESSION_BUS_ADDRESS=disabled:)
write_file "$DATA_FILE" '{"appointments": {}, "config": {"x": 40, "y": 40}}'
app_start
app_wait_window

# mark_pixels RRGGBB [FUZZ%]: pixels near that colour on the title strip, right of
# the window's left edge up to its middle (the title and the mark).
mark_pixels() {
    local x y w h shot=$X11_TMP/mark.png fuzz=${2:-5}
    read -r x y w h < <(win_geometry "$APP_WIN")
    shoot "$shot"
    x11_run convert "$shot" -crop "$((w / 2))x18+$x+$((y + 2))" +repage -fuzz "$fuzz%" \
        -fill white -opaque "#$1" -fill black +opaque white -format '%[fx:round(mean*w*h)]' info:
}

# wait_mark RRGGBB WHAT FUZZ [BASE]: up to 20 s for at least 3 pixels of
# that colour more than BASE (the title's own) on the strip.
wait_mark() {
    local i count
    for ((i = 0; i < 100; i++)); do
        count=$(mark_pixels "$1" "$3")
        if ((count >= ${4:-0} + 3)); then
            pass "$2: #$1 on the title strip ($count pixels)"
            return 0
        fi
        sleep 0.2
    done
    app_log >&2
    fail "$2: expected #$1 on the title strip, saw $count pixels"
}

# menu_item UP: the title strip's menu, then the item UP steps from its end.
menu_item() {
    local x y w h
    read -r x y w h < <(win_geometry "$APP_WIN")
    pointer_to $((x + 100)) $((y + 8))
    sleep 0.2
    x11_run xdotool click 3 || fail "xdotool click 3 failed"
    sleep 0.7
    local keys=()
    for ((i = 0; i < $1; i++)); do keys+=(Up); done
    x11_run xdotool key "${keys[@]}" Return
}

grey_before=$(mark_pixels "$GREY" 10)
[[ $(mark_pixels "$GREEN" 10) -eq 0 ]] || fail "a green mark with sync off"
pass "no sync mark while sync is off"

# Sync off: the menu ends with "Sincronização…".
menu_item 1
dialog=$(wait_window "$DIALOG_TITLE" 10) || exit 1
activate_window "$dialog"
type_text "$DAV_BASE"
x11_run xdotool key Tab
type_text "ana"
x11_run xdotool key Tab
type_text "errada"
x11_run xdotool key Tab space # Testar
sleep 2
conf=$X11_TMP/home/config/tarvelin/sync.conf
if [[ -f $conf ]] && grep -q 'enabled=true' "$conf"; then
    fail "sync turned on by a test with a wrong password"
fi
[[ $(mark_pixels "$GREEN" 10) -eq 0 ]] || fail "a sync mark after a failed test"
pass "Testar with a wrong password turns nothing on"

# Back to the password (the focus is on "Testar" again), the right one, Salvar.
x11_run xdotool key shift+Tab ctrl+a
type_text "segredo"
x11_run xdotool key Tab Tab space # Salvar
wait_mark "$GREEN" "synced after Salvar" 10
grep -q 'enabled=true' "$conf" || fail "sync.conf does not say sync is on: $(cat "$conf")"
if grep -rq segredo "$X11_TMP/home" "$DATA_FILE"; then
    fail "the password is in a file"
fi
pass "settings saved, password in no file"
# Saved: the dialog goes by itself, and, as no secret store answers, a box
# says the password is kept for this run only.
wait_no_window_matching "$DIALOG_TITLE" "the dialog closes after Salvar"
notice=$(wait_window "$NOTICE_TITLE" 10) || exit 1
pass "a box says where the password is kept"
activate_window "$notice"
x11_run xdotool key Return
wait_no_window_matching "$NOTICE_TITLE" "the box closes with Enter"
activate_window "$APP_WIN"

# Opened again with sync on: "Desativar sincronização" turns it off and
# closes the dialog; the mark goes. Then on again through Salvar.
menu_item 1
dialog=$(wait_window "$DIALOG_TITLE" 10) || exit 1
activate_window "$dialog"
# From the address field, backwards: the last control, "Desativar
# sincronização".
x11_run xdotool key shift+Tab space
wait_no_window_matching "$DIALOG_TITLE" "the dialog closes after Desativar sincronização"
grep -q 'enabled=false' "$conf" || fail "sync.conf does not say sync is off: $(cat "$conf")"
for ((i = 0; i < 50; i++)); do
    (($(mark_pixels "$GREEN" 10) == 0)) && break
    sleep 0.2
done
(($(mark_pixels "$GREEN" 10) == 0)) || fail "the sync mark stays after Desativar sincronização"
pass "Desativar sincronização turns sync off and the mark goes"
activate_window "$APP_WIN"
menu_item 1
dialog=$(wait_window "$DIALOG_TITLE" 10) || exit 1
activate_window "$dialog"
x11_run xdotool key Tab Tab # the address and the user are kept: to the password
type_text "segredo"
x11_run xdotool key Tab Tab space # Salvar
wait_mark "$GREEN" "synced again after Salvar" 10
wait_no_window_matching "$DIALOG_TITLE" "the dialog closes after Salvar"
notice=$(wait_window "$NOTICE_TITLE" 10) || exit 1
activate_window "$notice"
x11_run xdotool key Return
wait_no_window_matching "$NOTICE_TITLE" "the box closes with Enter"
activate_window "$APP_WIN"

# Server stopped: offline. The menu now ends "Sincronizar agora", "Sincronização…".
radicale_stop
menu_item 2
wait_mark "$GREY" "offline with the server stopped" 10 "$grey_before"

radicale_start
menu_item 2
wait_mark "$GREEN" "synced with the server back" 10
app_stop
