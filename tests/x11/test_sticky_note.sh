#!/usr/bin/env bash
# The main window behaves as a sticky note: on every workspace, left out of
# the task bar and the pager, above other windows; it stays on the screen
# when openbox switches to another workspace, while an ordinary window does not.
# Usage: test_sticky_note.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

readonly CONTROL_TITLE="janela comum"

x11_init "${1:-}" 1920x1080
command -v xmessage >/dev/null || fail "missing tool: xmessage"

# An ordinary window on the first workspace, to show that switching hides
# what is not on every workspace.
x11_start_client xmessage -title "$CONTROL_TITLE" -geometry +100+100 "Uma janela comum"
for ((i = 0; i < 100; i++)); do
    control=$(clients_named "$CONTROL_TITLE")
    [[ -n $control && $(win_map_state "$control") == IsViewable ]] && break
    sleep 0.1
done
[[ -n $control ]] || fail "control window \"$CONTROL_TITLE\" did not appear"
expect_eq "control window on workspace 1" 0 "$(win_desktop "$control")"

app_start
app_wait_window
expect_eq "_NET_WM_DESKTOP (all workspaces)" 4294967295 "$(win_desktop "$APP_WIN")"
state=$(win_state "$APP_WIN")
for wanted in _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER _NET_WM_STATE_ABOVE; do
    [[ ", $state, " == *", $wanted, "* ]] ||
        fail "_NET_WM_STATE: expected $wanted among the states, saw \"$state\""
    pass "_NET_WM_STATE holds $wanted"
done

desktops=$(x11_run xdotool get_num_desktops)
((desktops >= 2)) || fail "openbox: expected at least 2 workspaces, saw \"$desktops\""
expect_eq "current workspace at start" 0 "$(x11_run xdotool get_desktop)"
x11_run xdotool set_desktop 1 || fail "xdotool set_desktop 1 failed"
for ((i = 0; i < 50; i++)); do
    [[ $(x11_run xdotool get_desktop) == 1 && $(win_map_state "$control") != IsViewable ]] && break
    sleep 0.1
done
expect_eq "current workspace after switching" 1 "$(x11_run xdotool get_desktop)"
expect_eq "control window after switching" IsUnMapped "$(win_map_state "$control")"
expect_eq "main window after switching" IsViewable "$(win_map_state "$APP_WIN")"
expect_geometry "$APP_WIN" 270x310+1500+0 "main window in place on workspace 2"
expect_pixels "$APP_WIN" "$COLOUR_STRIP" "title strip painted on workspace 2" 135,2 60,10
expect_eq "_NET_WM_DESKTOP on workspace 2" 4294967295 "$(win_desktop "$APP_WIN")"

# And back on the first workspace, both show again.
x11_run xdotool set_desktop 0 || fail "xdotool set_desktop 0 failed"
for ((i = 0; i < 50; i++)); do
    [[ $(win_map_state "$control") == IsViewable ]] && break
    sleep 0.1
done
expect_eq "control window back on workspace 1" IsViewable "$(win_map_state "$control")"
expect_eq "main window back on workspace 1" IsViewable "$(win_map_state "$APP_WIN")"
