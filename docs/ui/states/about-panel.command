. "$STATES/open-tray-menu.sh"
click_menu_item "关于Velquin…"
xdotool search --sync --onlyvisible --name '^Velquin$' | head -n 1
