#!/usr/bin/env bash
# The day window on a 1920x1080 screen: placement, size, window-manager hints,
# the main window blocked while it is open, closing through the window manager
# without a write, and adding an appointment through its form. Then its
# placement on a 1366x768 screen.
# Usage: test_day_window.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

readonly ADD_GREEN="4CAF50"

x11_init "${1:-}" 1920x1080
# The letters outside ASCII that are typed below.
x11_add_keysyms atilde agrave

# March 2026, started on the 10th. Days 11 and 19 have appointments, so their
# buttons show the strip colour and can be found on the screen. Written by
# hand in another layout than the program's, so that any save would show.
book='{"appointments": {"2026-3-11": [{"hora": "10", "min": "30", "desc": "Dentista", "concluido": false, "avisado": false}],
"2026-3-19": [{"hora": "18", "min": "00", "desc": "Aula de violão", "concluido": true, "avisado": false}]},
"config": {"x": 100, "y": 50}}
'
write_file "$DATA_FILE" "$book"
app_start --at "2026-03-10 08:00:00"
app_wait_window
expect_geometry "$APP_WIN" 270x310+100+50 "main window at its saved position"

# The marked days of the grid, below the title strip: 11 in the second week
# row, 19 in the third.
mapfile -t marked < <(colour_bands "$APP_WIN" "$COLOUR_STRIP" 0 24 270 286)
expect_eq "marked day buttons in the grid" 2 "${#marked[@]}"
for box in "${marked[@]}"; do
    read -r bl bt bw bh <<<"$box"
    ((bw >= 20 && bw <= 60 && bh >= 20 && bh <= 45)) ||
        fail "marked day: expected a day button's size, saw a box ${bw}x$bh at $bl,$bt"
done
read -r day11_x day11_y < <(box_centre "${marked[0]}")
read -r day19_x day19_y < <(box_centre "${marked[1]}")

# The ">" of the month header: the rightmost mark in the header's rows.
next_glyph=$(band_glyphs "$APP_WIN" 24 20 "month header" | sed -n 1p)
[[ -n $next_glyph ]] || fail "no \">\" found in the month header"
read -r next_x next_y < <(glyph_centre "$next_glyph")
((next_x > 240)) || fail "\">\": expected it at the right end of the header, found it at x $next_x"

open_day() {
    click_at "$APP_WIN" "$1" "$2"
    wait_window_matching 'Agenda *' 10
}

read -r day_win day_title < <(open_day "$day11_x" "$day11_y")
expect_eq "day window title" "Agenda 11/3/2026" "$day_title"

# Placement: (1920 div 2 - 190, 1080 div 2 - 240) for the frame's top-left
# corner, and a client area of 380x480.
for ((i = 0; i < 50; i++)); do
    [[ $(win_frame_origin "$day_win") == "770 300" ]] && break
    sleep 0.1
done
expect_eq "day window frame top-left" "770 300" "$(win_frame_origin "$day_win")"
read -r _ _ dw dh < <(win_geometry "$day_win")
expect_eq "day window client size" 380x480 "${dw}x$dh"
expect_eq "day window size limits (min max)" "380x480 380x480" "$(win_size_limits "$day_win")"
# openbox draws its conclusion: neither resizing nor maximizing is offered.
actions=$(x11_run xprop -id "$day_win" -notype _NET_WM_ALLOWED_ACTIONS | sed -n 's/^_NET_WM_ALLOWED_ACTIONS = //p')
[[ $actions == *_NET_WM_ACTION_CLOSE* ]] ||
    fail "day window allowed actions: expected close among them, saw \"$actions\""
[[ $actions != *_NET_WM_ACTION_RESIZE* && $actions != *_NET_WM_ACTION_MAXIMIZE* ]] ||
    fail "day window allowed actions: expected no resize or maximize, saw \"$actions\""
pass "openbox offers no resizing or maximizing of the day window"

state=$(win_state "$day_win")
[[ ", $state, " == *", _NET_WM_STATE_ABOVE, "* ]] ||
    fail "day window _NET_WM_STATE: expected _NET_WM_STATE_ABOVE, saw \"$state\""
pass "day window is always on top"
[[ ", $state, " == *", _NET_WM_STATE_MODAL, "* ]] ||
    fail "day window _NET_WM_STATE: expected _NET_WM_STATE_MODAL, saw \"$state\""
pass "day window is modal"
same_window "$(win_transient_for "$day_win")" "$APP_WIN" ||
    fail "day window: expected it transient for the main window $APP_WIN, saw \"$(win_transient_for "$day_win")\""
pass "day window is transient for the main window"
read -r fl fr ft fb <<<"$(win_frame_extents "$day_win" | tr -d ',')"
((ft > 0)) || fail "day window: expected a title bar from the window manager, frame extents \"$fl $fr $ft $fb\""
pass "day window has the window manager's frame"

# While it is open, the main window does not react: the ">" button, another
# day, the minimize control, a drag by the month label.
click_at "$APP_WIN" "$next_x" "$next_y"
click_at "$APP_WIN" "$day19_x" "$day19_y"
read -r mx my < <(glyph_centre "$(minimize_control_glyph "$APP_WIN")")
click_at "$APP_WIN" "$mx" "$my"
press_at "$APP_WIN" 135 34
drag_by 40 0
sleep 0.5
expect_geometry "$APP_WIN" 270x310+100+50 "main window unchanged by presses and a drag while the day window is open"
expect_eq "day windows open" "$day_win Agenda 11/3/2026" "$(app_windows_matching 'Agenda *')"

# Close through the window manager after typing a description: nothing is
# added, nothing written.
activate_window "$day_win"
read -r add_l add_t add_w add_h < <(colour_box "$day_win" "$ADD_GREEN")
[[ -n ${add_h:-} ]] || fail "no add button (#$ADD_GREEN) in the day window"
# The description entry lies just above the add button's 10 px margin.
entry_box=(10 $((add_t - 10 - 2 - 24)) $((add_w)) 24)
before=$(dark_pixels "$day_win" "${entry_box[@]}")
type_text "Não salvar isto"
for ((i = 0; i < 50; i++)); do
    after=$(dark_pixels "$day_win" "${entry_box[@]}")
    ((after > before + 40)) && break
    sleep 0.1
done
((after > before + 40)) ||
    fail "typed description: expected text to show in the entry, dark pixels $before before and $after after"
pass "the description shows in the entry (dark pixels $before before typing, $after after)"
wm_close "$day_win"
wait_no_window_matching 'Agenda *' "the window manager's close control closes the day window"
app_running || fail "tarvelin ended when the day window was closed"
sleep 0.5
expect_file_bytes "$DATA_FILE" "$book" "closing the day window writes nothing"

# The month did not step: the same button opens the same day again.
read -r day_win day_title < <(open_day "$day11_x" "$day11_y")
expect_eq "title when the same button is clicked again" "Agenda 11/3/2026" "$day_title"

# Add through the form: hour and minute as they start (09:00); blanks around
# the description go; the entry goes to the end of the day's list.
activate_window "$day_win"
type_text "  Levar o carro à oficina  "
sleep 0.3
read -r add_l add_t add_w add_h < <(colour_box "$day_win" "$ADD_GREEN")
[[ -n ${add_h:-} ]] || fail "no add button (#$ADD_GREEN) in the day window"
# The button runs across the whole window (the scroll bar belongs to the list
# alone), 10 px from the window's edges.
expect_eq "add button's left edge" 10 "$add_l"
expect_eq "add button's bottom margin" 10 $((480 - add_t - add_h))
expect_eq "add button's width, the window's less its margins" 360 "$add_w"
read -r ax ay < <(box_centre "$add_l $add_t $add_w $add_h")
click_at "$day_win" "$ax" "$ay"
wait_no_window_matching 'Agenda *' "adding closes the day window"
added='{
    "appointments": {
        "2026-3-11": [
            {
                "hora": "10",
                "min": "30",
                "desc": "Dentista",
                "concluido": false,
                "avisado": false
            },
            {
                "hora": "09",
                "min": "00",
                "desc": "Levar o carro à oficina",
                "concluido": false,
                "avisado": false
            }
        ],
        "2026-3-19": [
            {
                "hora": "18",
                "min": "00",
                "desc": "Aula de violão",
                "concluido": true,
                "avisado": false
            }
        ]
    },
    "config": {
        "x": 100,
        "y": 50
    }'"$(version_member 1)"'
}'
expect_file_bytes "$DATA_FILE" "$added" "adding writes the book with the new entry, the position and the first save's version"

# With the day window gone the same presses act, so they were aimed right:
# ">" shows April, which has no marked day; the minimize control shrinks.
click_at "$APP_WIN" "$next_x" "$next_y"
for ((i = 0; i < 50; i++)); do
    [[ -z $(colour_bands "$APP_WIN" "$COLOUR_STRIP" 0 24 270 286) ]] && break
    sleep 0.1
done
left=$(colour_bands "$APP_WIN" "$COLOUR_STRIP" 0 24 270 286)
[[ -z $left ]] || fail "after \">\": expected April 2026 without marked days, saw marked buttons at: $left"
pass "\">\" acts once the day window is gone: no marked day in April 2026"
read -r mx my < <(glyph_centre "$(minimize_control_glyph "$APP_WIN")")
click_at "$APP_WIN" "$mx" "$my"
expect_geometry "$APP_WIN" 270x22+100+50 "the minimize control acts once the day window is gone"

read -r cx cy < <(glyph_centre "$(close_control_glyph "$APP_WIN")")
click_at "$APP_WIN" "$cx" "$cy"
app_wait_exit 10
expect_eq "exit status after the close control" 0 "$APP_STATUS"
expect_file_bytes "$DATA_FILE" "$added" "closing with nothing changed since the add writes nothing"
expect_local_position 100 50 "closing keeps the position on this computer"

# A 1366x768 screen: the frame's top-left at (683 - 190, 384 - 240).
x11_end
x11_init "${1:-}" 1366x768
book='{"appointments": {"2026-3-11": [{"hora": "10", "min": "30", "desc": "Dentista", "concluido": false, "avisado": false}]}}
'
write_file "$DATA_FILE" "$book"
app_start --at "2026-03-10 08:00:00"
app_wait_window
expect_geometry "$APP_WIN" 270x310+946+0 "main window at the default place"
mapfile -t marked < <(colour_bands "$APP_WIN" "$COLOUR_STRIP" 0 24 270 286)
expect_eq "marked day buttons in the grid" 1 "${#marked[@]}"
read -r day11_x day11_y < <(box_centre "${marked[0]}")
read -r day_win day_title < <(open_day "$day11_x" "$day11_y")
expect_eq "day window title" "Agenda 11/3/2026" "$day_title"
for ((i = 0; i < 50; i++)); do
    [[ $(win_frame_origin "$day_win") == "493 144" ]] && break
    sleep 0.1
done
expect_eq "day window frame top-left on 1366x768" "493 144" "$(win_frame_origin "$day_win")"
read -r _ _ dw dh < <(win_geometry "$day_win")
expect_eq "day window client size on 1366x768" 380x480 "${dw}x$dh"
wm_close "$day_win"
wait_no_window_matching 'Agenda *' "the window manager's close control closes the day window"
sleep 0.5
expect_file_bytes "$DATA_FILE" "$book" "closing the day window writes nothing"
