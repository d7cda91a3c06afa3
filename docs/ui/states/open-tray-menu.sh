# Sourced by the tray states' commands: clicks the program's icon in trayer
# and waits for its menu. Leaves MENU_ITEMS (the inspector's menuItem lines,
# in screen pixels: title x y width height) and the menu's bounds MENU_LEFT,
# MENU_BOTTOM.
controls() {
  dbus-send --session --print-reply=literal --reply-timeout=2000 --dest=org.velquin.Velquin /org/velquin/Inspector \
    org.velquin.Inspector.Controls 2>/dev/null
}
icon=$(xwininfo -root -tree | awk '/"panel" "trayer"/ { t = 1 } t && /"velquin-x11" "Velquin"/ { print $1; exit }')
eval "$(xwininfo -id "$icon" | awk '/Absolute upper-left X/ { print "x=" $4 } /Absolute upper-left Y/ { print "y=" $4 }
  /Width:/ { print "w=" $2 } /Height:/ { print "h=" $2 }')"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
for _ in $(seq 100); do controls | grep -q '^ *menuItem	' && break; sleep 0.1; done
MENU_ITEMS=$(controls | awk -F '\t' -v s="$SCALE" '$1 ~ /menuItem$/ { print $2 "\t" $3 * s "\t" $4 * s "\t" $5 * s "\t" $6 * s }')
MENU_LEFT=$(printf '%s\n' "$MENU_ITEMS" | awk -F '\t' 'NR == 1 || $2 < m { m = $2 } END { print m }')
MENU_BOTTOM=$(printf '%s\n' "$MENU_ITEMS" | awk -F '\t' '$3 + $5 > m { m = $3 + $5 } END { print m }')
# Clicks the item titled $1.
click_menu_item() {
  printf '%s\n' "$MENU_ITEMS" | awk -F '\t' -v t="$1" '$1 == t { print int($2 + $4 / 2), int($3 + $5 / 2) }' |
    { read -r mx my && xdotool mousemove "$mx" "$my" click 1; }
}
