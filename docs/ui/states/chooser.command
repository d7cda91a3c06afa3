. "$STATES/open-chooser.sh"
echo "$CHOOSER"
