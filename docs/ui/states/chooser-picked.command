. "$STATES/open-chooser.sh"
click_control panelButton "选取窗口…"
for _ in $(seq 50); do controls | grep 'panelHint' | grep -q '请点击' && break; sleep 0.1; done
# The rig's plain xterm (no desktop entry: known by its WM_CLASS), put beside
# the settings window and on top, is clicked.
xdotool windowmove --sync "$WINDOW_PLAIN" $((2000 * SCALE / 2)) 300 windowraise "$WINDOW_PLAIN"
eval "$(xdotool getwindowgeometry --shell "$WINDOW_PLAIN")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
for _ in $(seq 50); do controls | grep -q 'panelItemSelected' && break; sleep 0.1; done
echo "$CHOOSER"
