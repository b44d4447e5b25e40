QUELVO_COM_DIR= HOME=/tmp/shotdir /work/main/build/sample/QuelvoSample &
app=$!
sleep 3
xdotool search --name "." >/dev/null 2>&1
# press the start button with Enter? use keyboard: not needed if measuring starts by click; take shots
sleep 1
import -window root /tmp/shotdir/shot0.png
kill $app
