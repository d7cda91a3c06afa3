. "$STATES/open-chooser.sh"
xdotool type --delay 100 term
echo "$CHOOSER"
