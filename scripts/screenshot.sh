#!/usr/bin/env bash
# Makes docs/window.png: the window after a successful fetch of a small
# page, under a virtual X display. A person's steps are replayed with
# xdotool: click into the address box, type the address, click
# "Fetch page". The server, the display and the window run in a private
# network namespace that has nothing but loopback, so no fetch can leave
# the machine, whatever the address box holds.
#
#   scripts/screenshot.sh            (BUILD_DIR defaults to ./build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
app=$build/app/pxr392fetch_html
out=$root/docs/window.png
port=8000

if [ -z "${PXR392_SCREENSHOT_INSIDE:-}" ]; then
  "$root/scripts/install-deps.sh" imagemagick xdotool python3 iproute2 util-linux
  if [ ! -x "$app" ]; then
    cmake -S "$root" -B "$build" -DPXNET_BUILD_APP=ON >/dev/null
    cmake --build "$build" --target pxr392fetch_html -j2
  fi
  own_netns=(unshare --net)
  [ "$(id -u)" -ne 0 ] && own_netns+=(--map-root-user)
  exec "${own_netns[@]}" env PXR392_SCREENSHOT_INSIDE=1 BUILD_DIR="$build" "$0" "$@"
fi

ip link set lo up

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 10 s for a command to succeed.
wait_for() {
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "screenshot: gave up waiting for: $*" >&2
  return 1
}

mkdir "$work/www"
cat >"$work/www/index.html" <<'EOF'
<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>A small page on loopback</title>
</head>
<body>
  <h1>Hello from 127.0.0.1</h1>
  <p>The window shows the HTML source of the page it fetched,
     exactly as the server sent it.</p>
  <ul>
    <li>"Success" means the exchange with the server completed.</li>
    <li>A failed fetch leaves the previous page in place.</li>
  </ul>
</body>
</html>
EOF
python3 -m http.server --bind 127.0.0.1 --directory "$work/www" "$port" >"$work/server.log" 2>&1 &
pids+=($!)
wait_for bash -c "exec 3<>/dev/tcp/127.0.0.1/$port"

# Xvfb picks a free display number and writes it to the descriptor.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"

"$app" 2>"$work/app.log" &
app_pid=$!
pids+=("$app_pid")
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^PXR392- ' | head -n1)

click_at() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
click_at 300 47                                   # the address box
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" --delay 20 "http://127.0.0.1:$port/index.html"
click_at 45 20                                    # "Fetch page"
wait_for grep -q 'GET /index.html' "$work/server.log"
sleep 1                                           # let the window repaint

mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
click_at 648 20                                   # "Quit" ends the program
wait_for bash -c "! kill -0 $app_pid"
echo "screenshot: wrote $out"
