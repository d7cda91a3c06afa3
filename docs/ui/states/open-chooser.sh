# Sourced by the chooser states' commands: presses "添加应用…" and waits for
# the chooser. Leaves CHOOSER (its window id) and click_control KIND NAME.
controls() {
  dbus-send --session --print-reply=literal --reply-timeout=2000 --dest=org.velquin.Velquin /org/velquin/Inspector \
    org.velquin.Inspector.Controls 2>/dev/null
}
# A real click at the middle of the control the inspector reports (in Qt's
# device-independent pixels, SCALE screen pixels each).
click_control() {
  controls | awk -F '\t' -v k="$1" -v n="$2" -v s="$SCALE" '$1 ~ ("^ *" k "$") && $2 == n {
    print int(($3 + $5 / 2) * s), int(($4 + $6 / 2) * s); exit }' | { read -r cx cy && xdotool mousemove "$cx" "$cy" click 1; }
}
click_control NSButton "添加应用…"
CHOOSER=$(xdotool search --sync --onlyvisible --name '^选择需要设置输入法的应用$' | head -n 1)
for _ in $(seq 100); do controls | grep -q 'panelItem' && break; sleep 0.1; done
