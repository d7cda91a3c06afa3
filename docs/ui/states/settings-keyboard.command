xdotool key --delay 150 Tab Tab Tab Tab End Home Down
