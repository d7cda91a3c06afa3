. "$STATES/open-tray-menu.sh"
# The tray at the top right and the menu under it, with a margin.
width=$(xwininfo -root | awk '/Width:/ { print $2 }')
left=$((MENU_LEFT - 16 * SCALE))
echo "$((width - left))x$((MENU_BOTTOM + 16 * SCALE))+$left+0"
