#!/usr/bin/env bash
# The real program on its own Xvfb display (xcb platform), driven only by real
# X input (xdotool keys and clicks) and by a second start that hands over a
# folder. Three runs of the program as one fresh user:
#   1. the settings panel picks WebP and a quality, Compress All writes every
#      output, and the engine's totals (the status bar's "saved" figure, logged
#      with -log) equal the bytes saved on disk; then the settings dialog
#      switches the language to German and a dialog opened afterwards is German;
#   2. after a restart the program is German from the start; the settings
#      dialog's watched-folder controls pick a folder, and an image copied into
#      it is compressed;
#   3. the stored settings are what the keys and clicks chose.
# usage: e2e_program.sh QUILLFEN SAMPLE_IMAGES
set -uo pipefail

APP=${1:?quillfen executable}
TOOL=${2:?sample_images executable}
TITLE="Norvale Quillfen"
QUALITY=72
WAIT=60 # seconds any single wait may take

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quillfen-e2e.XXXXXX")
ARTIFACTS=$PWD
XVFB_PID=
APP_PID=
STEP="start"

step() {
  STEP=$*
  echo "== $STEP"
}

fail() {
  echo "FAIL ($STEP): $*" >&2
  exit 1
}

# A child that has ended stays a zombie until it is waited for.
process_gone() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null)
  [ -z "$state" ] || [[ $state == Z* ]]
}

stop_pid() { # TERM, then KILL after 5 s
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    process_gone "$pid" && { wait "$pid" 2>/dev/null; return 0; }
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

cleanup() {
  local rc=$?
  trap - EXIT
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 77 ]; then
    if [ -n "$XVFB_PID" ] && command -v import >/dev/null 2>&1; then
      import -display "$DISPLAY" -window root "$ARTIFACTS/e2e-failure.png" 2>/dev/null \
        && echo "screen at the failure: $ARTIFACTS/e2e-failure.png" >&2
    fi
    for log in "$WORK"/run*.log "$WORK"/run*.log.out "$WORK"/xvfb.out; do
      [ -f "$log" ] || continue
      echo "--- $log" >&2
      tail -n 40 "$log" >&2
    done
  fi
  stop_pid "$APP_PID"
  stop_pid "$XVFB_PID"
  rm -rf "$WORK"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# wait_until SECONDS COMMAND...: polls every 0.1 s; false after the deadline.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  while ! "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# ---- the display ------------------------------------------------------------
step "virtual display"
# Xvfb picks a free display number itself and reports it; nothing listens on TCP.
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.out" 2>&1 &
XVFB_PID=$!
exec 3>&-
display_ready() { grep -q '^[0-9][0-9]*$' "$WORK/display"; }
wait_until 30 display_ready || fail "Xvfb did not start: $(cat "$WORK/xvfb.out")"
export DISPLAY=":$(head -n 1 "$WORK/display")"
echo "display $DISPLAY"

# ---- a private user ---------------------------------------------------------
HOME_DIR="$WORK/home"
SAMPLES="$WORK/samples"
WATCHED="$WORK/watched"
OUTPUT="$HOME_DIR/Pictures/Compressed by Norvale"
CONF="$HOME_DIR/config/Norvale/Quillfen.conf"
mkdir -p "$HOME_DIR/config/Norvale" "$HOME_DIR/runtime" "$WATCHED" "$WORK/tmp"
chmod 700 "$HOME_DIR/runtime"
# A fixed window; every outside address on a closed local port.
cat >"$CONF" <<EOF
[Window]
x=0
y=0
width=1200
height=760

[updater]
webServer=http://127.0.0.1:9

[analytics]
endpoint=http://127.0.0.1:9/mp/collect
ipEchoService1=http://127.0.0.1:9/ip
ipEchoService2=http://127.0.0.1:9/ip
EOF

RUN_ENV=(env -i PATH="$PATH" HOME="$HOME_DIR" TMPDIR="$WORK/tmp" DISPLAY="$DISPLAY"
  XDG_CONFIG_HOME="$HOME_DIR/config" XDG_DATA_HOME="$HOME_DIR/data" XDG_CACHE_HOME="$HOME_DIR/cache"
  XDG_RUNTIME_DIR="$HOME_DIR/runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"
  QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 LANG=C.UTF-8 LC_ALL=C.UTF-8 LANGUAGE=en)

"$TOOL" "$SAMPLES" || fail "sample images"
mapfile -t SOURCES < <(find "$SAMPLES" -maxdepth 1 -type f | sort)
COUNT=${#SOURCES[@]}
[ "$COUNT" -ge 4 ] || fail "only $COUNT sample images"

# ---- helpers for the program --------------------------------------------------
visible_window() { # prints the id of the visible window titled exactly $1
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
  [ -n "$id" ] && echo "$id"
}
window_shown() { visible_window "$1" >/dev/null; }
window_gone() { ! visible_window "$1" >/dev/null; }
settings_closed() { window_gone "Settings" && window_gone "Einstellungen"; }
# A window may be unmapped and mapped again (the program shows its main window
# once it is loaded, the window manager may remap it), so every lookup asks the
# display again and only the visible window counts.
wait_window() { # wait_window TITLE: prints the id of its visible window
  local deadline=$((SECONDS + WAIT)) id
  while ! id=$(visible_window "$1"); do
    [ "$SECONDS" -lt "$deadline" ] || fail "no visible window \"$1\" within $WAIT s"
    # A program that has ended will show nothing more: say so at once.
    if [ -n "$APP_PID" ] && process_gone "$APP_PID"; then
      fail "the program ended while waiting for the window \"$1\""
    fi
    sleep 0.1
  done
  echo "$id"
}
# xdotool's --sync waits without end for a window that is not mapped (yet).
focus_once() { timeout 10 xdotool windowfocus --sync "$1"; }
focus() { # focus WINDOW_ID
  wait_until "$WAIT" focus_once "$1" || fail "cannot focus window $1 within $WAIT s"
}
focus_titled_once() {
  local id
  id=$(visible_window "$1") && focus_once "$id"
}
focus_main() { # the main window, looked up again: its id is not kept
  wait_until "$WAIT" focus_titled_once "$TITLE" || fail "cannot focus the window \"$TITLE\" within $WAIT s"
}
keys() { xdotool key --delay 30 "$@"; }
repeat() { # repeat N KEY: the key N times
  local n=$1 key=$2 list=()
  for ((i = 0; i < n; ++i)); do list+=("$key"); done
  [ "$n" -gt 0 ] && keys "${list[@]}"
}
log_has() { grep -q -- "$2" "$1"; }
geometry() { # geometry WINDOW: sets WX WY WW WH
  local shell
  shell=$(xdotool getwindowgeometry --shell "$1") || fail "no geometry of window $1"
  WX=$(sed -n 's/^X=//p' <<<"$shell")
  WY=$(sed -n 's/^Y=//p' <<<"$shell")
  WW=$(sed -n 's/^WIDTH=//p' <<<"$shell")
  WH=$(sed -n 's/^HEIGHT=//p' <<<"$shell")
}
height_is_not() { geometry "$1"; [ "$WH" -ne "$2" ]; }
click_at() { xdotool mousemove --sync "$1" "$2" click 1; }
file_size() { stat -c %s "$1"; }

start_program() { # start_program LOG
  "${RUN_ENV[@]}" "$APP" -log "$1" >"$1.out" 2>&1 &
  APP_PID=$!
  wait_window "$TITLE" >/dev/null || exit 1
  wait_until "$WAIT" log_has "$1" "Log mode started" || fail "no \"Log mode started\" in $1 within $WAIT s"
  focus_main
}

quit_program() {
  focus_main
  keys ctrl+q
  wait_until "$WAIT" process_gone "$APP_PID" || fail "the program did not quit"
  wait "$APP_PID"
  local rc=$?
  APP_PID=
  [ "$rc" -eq 0 ] || fail "the program ended with exit code $rc"
}

conf_value() { # conf_value GROUP KEY: the stored value
  awk -v group="[$1]" -v key="$2" '
    /^\[/ { inside = ($0 == group); next }
    inside && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$CONF"
}

# The settings dialog's tabs lie centred in its top bar, u(3) apart and u(4.5)
# wide at 12-pixel font units (QT_FONT_DPI=96), the icons in the top 50 pixels.
SETTINGS_TAB_OFFSET=45
SETTINGS_TAB_Y=24

# ---- run 1: a batch from the settings panel, then the language ---------------
step "first start"
LOG1="$WORK/run1.log"
start_program "$LOG1"

step "settings panel: WebP, Auto, quality $QUALITY"
# From a fresh window the focus chain runs Add Files, preset combo, format combo,
# mode combo, quality slider (the only focusable items while the list is empty).
keys Tab Tab Tab
# Format entries start "Same as source", "JPEG", "PNG", "WebP" whatever else follows.
repeat 6 Up
repeat 3 Down
keys Tab
repeat 5 Up # mode "Auto (Quality)", which shows the quality slider
keys Tab
repeat 99 Left
repeat $((QUALITY - 1)) Right

step "second start with the sample folder"
"${RUN_ENV[@]}" "$APP" "$SAMPLES" || fail "the second start ended with exit code $?"
wait_until "$WAIT" log_has "$LOG1" "A second start handed over 1 path(s)" \
  || fail "no \"A second start handed over 1 path(s)\" in $LOG1 within $WAIT s"
wait_until "$WAIT" log_has "$LOG1" "Adding files finished: $COUNT image(s) listed" \
  || fail "the folder was not added"

step "compress all"
focus_main
keys ctrl+r
wait_until 120 log_has "$LOG1" "Batch finished:" || fail "the batch did not finish"
line=$(grep -m 1 "Batch finished:" "$LOG1")
echo "$line"
read -r succeeded failed original compressed saved < <(sed -E \
  's/.*succeeded ([0-9]+), failed ([0-9]+), original ([0-9]+) bytes, compressed ([0-9]+) bytes, saved ([0-9]+) bytes.*/\1 \2 \3 \4 \5/' <<<"$line")
[ "$succeeded" = "$COUNT" ] && [ "$failed" = 0 ] || fail "succeeded $succeeded failed $failed of $COUNT"

step "outputs on disk"
sum_sources=0
sum_outputs=0
outputs=()
for src in "${SOURCES[@]}"; do
  name=$(basename "$src")
  out="$OUTPUT/${name%.*}.webp"
  [ -f "$out" ] || fail "no output for $name (expected $out)"
  src_size=$(file_size "$src")
  out_size=$(file_size "$out")
  [ "$out_size" -gt 0 ] && [ "$out_size" -lt "$src_size" ] || fail "$out is $out_size bytes, its source $src_size"
  sum_sources=$((sum_sources + src_size))
  sum_outputs=$((sum_outputs + out_size))
  outputs+=("$out")
done
[ "$(find "$OUTPUT" -type f | wc -l)" -eq "$COUNT" ] || fail "unexpected files in $OUTPUT: $(ls "$OUTPUT")"
"$TOOL" --check "${outputs[@]}" || fail "an output does not decode"
[ "$original" -eq "$sum_sources" ] || fail "engine original $original, sources on disk $sum_sources"
[ "$compressed" -eq "$sum_outputs" ] || fail "engine compressed $compressed, outputs on disk $sum_outputs"
[ "$saved" -eq $((sum_sources - sum_outputs)) ] || fail "saved $saved, on disk $((sum_sources - sum_outputs))"
echo "saved $saved bytes on disk and in the status bar's figure"

step "settings dialog: German"
keys ctrl+comma
SETTINGS=$(wait_window "Settings") || exit 1
focus "$SETTINGS"
# The first focusable item of the General page is the language combo:
# "Automatic", then English, Deutsch, Français.
keys Tab
repeat 5 Up
repeat 2 Down
keys Escape
wait_until "$WAIT" settings_closed || fail "the settings dialog did not close"

step "a dialog opened afterwards is German"
focus_main
keys ctrl+comma
SETTINGS=$(wait_window "Einstellungen") || exit 1
focus "$SETTINGS"
keys Escape
wait_until "$WAIT" settings_closed || fail "the settings dialog did not close"

quit_program
[ "$(conf_value General language)" = de ] || fail "stored language: $(conf_value General language)"
[ "$(conf_value UserSettings outputFormat)" = 3 ] || fail "stored format: $(conf_value UserSettings outputFormat)"
[ "$(conf_value UserSettings compressionMode)" = 0 ] || fail "stored mode: $(conf_value UserSettings compressionMode)"
[ "$(conf_value UserSettings quality)" = "$QUALITY" ] || fail "stored quality: $(conf_value UserSettings quality)"

# ---- run 2: German from the start, the watched folder -------------------------
step "restart in German"
LOG2="$WORK/run2.log"
start_program "$LOG2"
keys ctrl+comma
SETTINGS=$(wait_window "Einstellungen") || exit 1
focus "$SETTINGS"

step "watched folder from the Advanced page"
geometry "$SETTINGS"
general_height=$WH
click_at $((WX + WW / 2 + SETTINGS_TAB_OFFSET)) $((WY + SETTINGS_TAB_Y))
wait_until "$WAIT" height_is_not "$SETTINGS" "$general_height" || fail "the Advanced page did not open"
# The dialog fits its page: the last row is "Auto-compress new files", its
# text 120 pixels in from the left, its middle 29 pixels above the bottom edge.
geometry "$SETTINGS"
advanced_height=$WH
click_at $((WX + 120)) $((WY + WH - 29))
wait_until "$WAIT" height_is_not "$SETTINGS" "$advanced_height" || fail "watching did not switch on"
# The next focusable item is the watched folder's "..." button.
known_windows=$(xdotool search --onlyvisible --name '.' | sort)
keys Tab space
chooser_shown() {
  comm -13 <(echo "$known_windows") <(xdotool search --onlyvisible --name '.' | sort) | grep -q .
}
wait_until "$WAIT" chooser_shown || fail "no folder chooser"
CHOOSER=$(comm -13 <(echo "$known_windows") <(xdotool search --onlyvisible --name '.' | sort) | head -n 1)
focus "$CHOOSER"
xdotool type --delay 20 "$WATCHED"
keys Return
chooser_closed() { ! xdotool search --onlyvisible --name '.' | grep -qx "$CHOOSER"; }
wait_until "$WAIT" chooser_closed || fail "the folder chooser did not close"
focus "$SETTINGS"
keys Escape
wait_until "$WAIT" settings_closed || fail "the settings dialog did not close"

step "an image copied into the watched folder is compressed"
arrival="$WATCHED/arrival.${SOURCES[0]##*.}"
cp "${SOURCES[0]}" "$arrival"
wait_until "$WAIT" log_has "$LOG2" "Batch finished: succeeded 1, failed 0" || fail "the new image was not compressed"
[ -f "$OUTPUT/arrival.webp" ] || fail "no output for the new image"
[ "$(file_size "$OUTPUT/arrival.webp")" -lt "$(file_size "$arrival")" ] || fail "the new output is not smaller"
"$TOOL" --check "$OUTPUT/arrival.webp" || fail "the new output does not decode"

quit_program
[ "$(conf_value watchFolder path)" = "$WATCHED" ] || fail "stored watched folder: $(conf_value watchFolder path)"
[ "$(conf_value watchFolder enabled)" = true ] || fail "stored watch switch: $(conf_value watchFolder enabled)"

echo "PASS"
