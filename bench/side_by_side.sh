#!/usr/bin/env bash
# The player beside GStreamer's playbin alone (the floor: what any GStreamer player must spend) and
# beside mpv, in one run with interleaved rounds, so a busy machine weighs on all three alike.
# Prints medians: steady CPU in clock ticks per 20 s while playing, paused and with no song, peak
# RSS while playing, and the time from exec to the window shown; each with its ratio to the floor
# where the floor has a figure (the median of each round's own ratio), and the goals the player is
# held to.
#
#   bench/side_by_side.sh <path/to/xqplayer> [rounds]      (default 3 rounds)
#
# The song: 40 s of MP3 with a 400-line LRC file (a new line every 100 ms, each one repainted); the
# player also plays the same MP3 with lyrics as songs have them, a line every 4 s, and the bench
# song with its window hidden. Every program plays to the same silent real-time
# sink: playbin and the player to "fakesink sync=true", mpv to its null output (which keeps time).
# Runs in its own X server and session bus when none is given.
#
# Then the real sound path: a 60 s MP3 played to its end through a private PulseAudio server with
# a null sink (which keeps time as a sound card does), by playbin alone, the player (its default
# sink, window shown), cmus (driven by cmus-remote) and mpv; the CPU of each program and of the
# server over the whole run and over the steady window from 15 to 55 s, the server's voluntary
# context switches (how often it woke), peak RSS and the private part of the program's memory.
#
#   bench/side_by_side.sh <path/to/xqplayer> [rounds] [parts] [path/to/an/earlier/xqplayer]
#
# parts: "steady" (the silent-sink rounds above), "sound" (the real sound path) or "all" (default).
# An earlier build of the player, when given, plays in the sound path's rounds too ("earlier").
# Installs what the benchmark alone needs (mpv, cmus, PulseAudio) when it is missing.
set -euo pipefail

player=$(readlink -f "${1:?usage: $0 <path/to/xqplayer> [rounds] [steady|sound|all]}")
rounds=${2:-3}
parts=${3:-all}
earlier=${4:+$(readlink -f "$4")}
window_s=20  # the steady-state window (the song lasts 40 s)
settle_s=2   # from start (or pause) to the window

# A private session bus (the player's media interface pauses it) and X server.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- "$0" "$@"
fi
work=$(mktemp -d)
xvfb_pid=
pulse_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  display=:$((50 + RANDOM % 400))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
fi

"$(dirname "$(readlink -f "$0")")/../scripts/install-deps.sh" --bench >&2

# The song and its lyrics: a line every 100 ms.
song=$work/song.mp3
gst-launch-1.0 -q audiotestsrc num-buffers=4000 samplesperbuffer=441 volume=0.3 \
  ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! lamemp3enc ! xingmux \
  ! filesink location="$song"
{
  printf '\xEF\xBB\xBF[ti:Benchmark]\r\n'
  for ((i = 0; i < 400; i++)); do
    ms=$((i * 100))
    printf '[%02d:%02d.%02d]第 %d 行歌词 line %d of the song\r\n' \
      $((ms / 60000)) $((ms / 1000 % 60)) $((ms % 1000 / 10)) "$i" "$i"
  done
} >"$work/song.lrc"
mkdir "$work/sparse"
sparse=$work/sparse/song.mp3
cp "$song" "$sparse"
{
  printf '\xEF\xBB\xBF[ti:Benchmark]\r\n'
  for ((i = 0; i < 10; i++)); do printf '[00:%02d.00]第 %d 行歌词 line %d of the song\r\n' $((i * 4)) "$i" "$i"; done
} >"$work/sparse/song.lrc"

sink="fakesink sync=true"
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# utime + stime of a process, in clock ticks.
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

# Fresh settings, session and runtime folders for every start of the player, so nothing one run
# stores changes the next. The home folder and the cache are shared, as a user's are: with a fresh
# cache every start would rebuild GStreamer's plugin registry (a second or more), and with a fresh
# home every start would rewrite it (plugins that look for effects in the home folder are inspected
# again whenever its path changes), and time that instead of the player.
mkdir -p "$work/cache" "$work/home"
player_env() {
  local fresh=$work/fresh.$RANDOM$RANDOM
  mkdir -p "$fresh/config" "$fresh/state" "$fresh/runtime"
  chmod 700 "$fresh/runtime"
  echo "HOME=$work/home XDG_CONFIG_HOME=$fresh/config XDG_STATE_HOME=$fresh/state" \
    "XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$fresh/runtime"
}

pid=
start() {  # start <program> [args...]: runs it in the background, sets pid and started_ms
  started_ms=$(now_ms)
  "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
}
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
# Waits until a window with this exact title is shown; prints the ms since the exec.
shown_after() {
  for _ in $(seq 2000); do
    if xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; then
      echo $(($(now_ms) - started_ms))
      return
    fi
    sleep 0.005
  done
  echo NA
}
steady() {  # ticks over the window, after settling
  sleep "$settle_s"
  local before
  before=$(ticks "$pid")
  sleep "$window_s"
  echo $(($(ticks "$pid") - before))
}
mpris() {
  gdbus call --session --dest org.mpris.MediaPlayer2.xqplayer --object-path /org/mpris/MediaPlayer2 \
    --method "org.mpris.MediaPlayer2.Player.$1" >/dev/null
}
mpv_args=(--no-config --really-quiet --no-terminal --ao=null --vo=null --no-video)

declare -A results  # results[program.measure] = space-separated figures, one per round
add() { results[$1]="${results[$1]:-} $2"; }

# The player's registry cache, built once before the rounds, as the player sees it.
HOME=$work/home XDG_CACHE_HOME=$work/cache gst-inspect-1.0 coreelements >/dev/null

median() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "NA") }'; }
fig() { median "${results[$1]:-}"; }
# The median over the rounds of a round's figure for one key divided by its figure for another:
# the two ran back to back, so each ratio saw the same machine.
ratio() {
  [ -n "${results[$1]:-}" ] && [ -n "${results[$2]:-}" ] || { echo "-"; return; }
  local r
  r=$(paste <(tr ' ' '\n' <<<"${results[$1]}" | grep -v '^$') <(tr ' ' '\n' <<<"${results[$2]}" | grep -v '^$') |
    awk '$2 > 0 { printf "%.4f ", $1 / $2 }')
  [ -n "$r" ] && printf '%.2fx' "$(median "$r")" || echo "-"
}
mib() { awk -v k="$1" 'BEGIN { if (k ~ /^[0-9]+$/) printf "%.1f", k / 1024; else print "NA" }'; }
as_is() { echo "$1"; }

if [ "$parts" != sound ]; then
  for ((round = 1; round <= rounds; round++)); do
    echo "round $round of $rounds (load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
    # Playing: CPU and peak RSS.
    start gst-launch-1.0 -q playbin "uri=file://$song" "audio-sink=$sink"
    add floor.playing "$(steady)"; add floor.rss "$(peak_kib "$pid")"; stop

    start env $(player_env) XQPLAYER_AUDIO_SINK="$sink" "$player" "$song"
    add player.start "$(shown_after Plumtone)"
    add player.playing "$(steady)"; add player.rss "$(peak_kib "$pid")"; stop

    start mpv "${mpv_args[@]}" "$song"
    add mpv.playing "$(steady)"; add mpv.rss "$(peak_kib "$pid")"; stop

    start env $(player_env) XQPLAYER_AUDIO_SINK="$sink" "$player" "$sparse"
    add player.sparse "$(steady)"; stop

    # The bench song again with the window hidden, as the player mostly lives: no line is painted.
    hidden_env=$(player_env)
    start env $hidden_env XQPLAYER_AUDIO_SINK="$sink" "$player" "$song"
    shown_after Plumtone >/dev/null
    env $hidden_env "$player" --action show-hide >/dev/null 2>&1
    add player.hidden "$(steady)"; stop

    # Paused: the player through its media interface, mpv from the start.
    start env $(player_env) XQPLAYER_AUDIO_SINK="$sink" "$player" "$song"
    shown_after Plumtone >/dev/null
    sleep 1
    mpris Pause
    add player.paused "$(steady)"; stop

    start mpv "${mpv_args[@]}" --pause "$song"
    add mpv.paused "$(steady)"; stop

    # No song.
    start env $(player_env) XQPLAYER_AUDIO_SINK="$sink" "$player"
    shown_after Plumtone >/dev/null
    add player.idle "$(steady)"; add player.idle_rss "$(peak_kib "$pid")"; stop

    start mpv "${mpv_args[@]}" --idle=yes
    add mpv.idle "$(steady)"; add mpv.idle_rss "$(peak_kib "$pid")"; stop

    # Time to a window: mpv told to show its window at once.
    start mpv --no-config --really-quiet --no-terminal --ao=null --force-window=immediate --idle=yes \
      --title=mpv-bench
    add mpv.start "$(shown_after mpv-bench)"; stop
  done
  echo
  echo "song: 40 s MP3, 400-line LRC; sink: $sink (mpv: --ao=null); $rounds interleaved rounds, medians"
  echo "CPU: clock ticks of $((1000 / $(getconf CLK_TCK))) ms per ${window_s} s of steady state; ratios are medians of"
  echo "each round's ratio; load average now $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-26s %8s %9s %8s %12s %10s  %s\n' "" floor xqplayer mpv "xqplayer/fl" "mpv/floor" "goal"
  row() {  # row <label> <unit> <floor key> <player key> <mpv key> <goal>; "-" for no figure
    local f=- p=- m=-
    [ "$3" != - ] && f=$("$2" "$(fig "$3")")
    [ "$4" != - ] && p=$("$2" "$(fig "$4")")
    [ "$5" != - ] && m=$("$2" "$(fig "$5")")
    printf '%-26s %8s %9s %8s %12s %10s  %s\n' "$1" "$f" "$p" "$m" "$(ratio "$4" "$3")" "$(ratio "$5" "$3")" "$6"
  }
  row "CPU playing" as_is floor.playing player.playing mpv.playing "<= 1.2x the floor"
  row "CPU playing, line per 4 s" as_is floor.playing player.sparse - ""
  row "CPU playing, window hidden" as_is floor.playing player.hidden - ""
  row "CPU paused" as_is - player.paused mpv.paused "<= 1"
  row "CPU no song" as_is - player.idle mpv.idle "<= 1"
  row "peak RSS playing (MiB)" mib floor.rss player.rss mpv.rss "<= 40 MiB"
  row "peak RSS no song (MiB)" mib - player.idle_rss mpv.idle_rss ""
  row "exec to window shown (ms)" as_is - player.start mpv.start "xqplayer/mpv $(ratio player.start mpv.start)"
  echo "each round:" >&2
  for key in $(printf '%s\n' "${!results[@]}" | sort); do echo "  $key:${results[$key]}" >&2; done
fi

# The real sound path. A private PulseAudio server for the whole part: a null sink, clients on a
# socket of its own, nothing it would load from the user's configuration.
if [ "$parts" != steady ]; then
  long=$work/long.mp3
  gst-launch-1.0 -q audiotestsrc num-buffers=6000 samplesperbuffer=441 volume=0.3 \
    ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! lamemp3enc ! xingmux \
    ! filesink location="$long"
  mkdir -p "$work/pulse" "$work/pulse-home"
  chmod 700 "$work/pulse"
  HOME=$work/pulse-home XDG_RUNTIME_DIR=$work/pulse PULSE_RUNTIME_PATH=$work/pulse \
    pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --disable-shm=no \
    -L "module-null-sink sink_name=bench rate=44100" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native" \
    --log-target=stderr --log-level=error 2>"$work/pulse.log" &
  pulse_pid=$!
  export PULSE_SERVER=unix:$work/pulse/native
  for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl info >/dev/null || { echo "PulseAudio did not start:" >&2; cat "$work/pulse.log" >&2; exit 1; }

  # How often the server woke: its voluntary context switches over all its threads (a count of
  # events, which the machine's load does not change as it changes CPU time).
  switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }'; }
  # The private part of a process's memory (what no other process shares), in KiB.
  private_kib() { awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s + 0 }' "/proc/$1/smaps_rollup"; }
  play_s=63  # from the start: the song's 60 s, start-up and the end
  steady_from_s=15 steady_to_s=55  # the steady window: start-up is over, the end not near
  # Samples the running program until it exits or play_s have passed; adds its CPU ticks, peak
  # RSS and private memory, and the server's ticks and wakes over the same time, under the given
  # name; then the same for the steady window alone (.steady_cpu, .steady_server, .steady_wakes).
  whole_run() {
    local name=$1 cpu=0 rss=0 priv=0 t h s0 c0 now at_from= at_to=
    s0=$(ticks "$pulse_pid"); c0=$(switches "$pulse_pid")
    local begin end
    begin=$(now_ms); end=$((begin + play_s * 1000))
    while now=$(now_ms) && [ "$now" -lt "$end" ] && kill -0 "$pid" 2>/dev/null; do
      t=$(ticks "$pid" 2>/dev/null) && [ -n "$t" ] && cpu=$t
      h=$(peak_kib "$pid" 2>/dev/null) && [ -n "$h" ] && rss=$h
      if [ -z "$at_from" ] && [ "$now" -ge $((begin + steady_from_s * 1000)) ]; then
        at_from="$cpu $(ticks "$pulse_pid") $(switches "$pulse_pid")"
        priv=$(private_kib "$pid" 2>/dev/null || echo 0)
      fi
      if [ -z "$at_to" ] && [ "$now" -ge $((begin + steady_to_s * 1000)) ]; then
        at_to="$cpu $(ticks "$pulse_pid") $(switches "$pulse_pid")"
      fi
      sleep 0.2
    done
    add "$name.cpu" "$cpu"; add "$name.rss" "$rss"; add "$name.private" "$priv"
    add "$name.server" $(($(ticks "$pulse_pid") - s0))
    add "$name.wakes" $(($(switches "$pulse_pid") - c0))
    add "$name.total" $((cpu + $(ticks "$pulse_pid") - s0))
    if [ -n "$at_from" ] && [ -n "$at_to" ]; then
      read -r c1 v1 w1 <<<"$at_from"; read -r c2 v2 w2 <<<"$at_to"
      add "$name.steady_cpu" $((c2 - c1)); add "$name.steady_server" $((v2 - v1))
      add "$name.steady_wakes" $((w2 - w1)); add "$name.steady_total" $((c2 - c1 + v2 - v1))
    fi
  }
  # cmus needs a terminal: it runs under script(1), with a fresh configuration that plays to
  # PulseAudio; cmus-remote starts the song.
  start_cmus() {
    local home=$work/cmus.$RANDOM$RANDOM
    mkdir -p "$home/.config/cmus"
    printf 'set output_plugin=pulse\nset mpris=false\n' >"$home/.config/cmus/autosave"
    started_ms=$(now_ms)
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home TERM=xterm \
      script -qfec "cmus --listen $home/socket" /dev/null </dev/null >/dev/null 2>&1 &
    local _
    pid=
    for _ in $(seq 400); do
      pid=$(ps -eo pid=,args= | awk -v s="$home/socket" '$2 == "cmus" && index($0, s) { print $1 }')
      [ -n "$pid" ] && cmus-remote --server "$home/socket" -Q >/dev/null 2>&1 && break
      sleep 0.05
    done
    cmus-remote --server "$home/socket" -C "player-play $long"
  }

  for ((round = 1; round <= rounds; round++)); do
    echo "sound path round $round of $rounds (load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
    start gst-launch-1.0 -q playbin "uri=file://$long"
    whole_run s.floor; stop
    start env $(player_env) PULSE_SERVER="$PULSE_SERVER" "$player" "$long"
    whole_run s.player; stop
    if [ -n "$earlier" ]; then
      start env $(player_env) PULSE_SERVER="$PULSE_SERVER" "$earlier" "$long"
      whole_run s.earlier; stop
    fi
    start_cmus
    whole_run s.cmus; stop
    start mpv --no-config --really-quiet --no-terminal --ao=pulse --vo=null --no-video "$long"
    whole_run s.mpv; stop
  done

  echo
  echo "real sound path: 60 s MP3 played to its end through a private PulseAudio (null sink);"
  echo "$rounds interleaved rounds, medians; CPU in clock ticks of $((1000 / $(getconf CLK_TCK))) ms over the whole run"
  printf '%-9s %8s %8s %8s %14s %9s %12s %10s %11s\n' "" CPU server total "server wakes" "RSS MiB" \
    "private MiB" "total/cmus" "total/floor"
  for p in floor player ${earlier:+earlier} cmus mpv; do
    printf '%-9s %8s %8s %8s %14s %9s %12s %10s %11s\n' "$p" "$(fig s.$p.cpu)" "$(fig s.$p.server)" \
      "$(fig s.$p.total)" "$(fig s.$p.wakes)" "$(mib "$(fig s.$p.rss)")" "$(mib "$(fig s.$p.private)")" \
      "$(ratio s.$p.total s.cmus.total)" "$(ratio s.$p.total s.floor.total)"
  done
  echo "steady window ${steady_from_s}-${steady_to_s} s of the same runs:"
  printf '%-9s %8s %8s %8s %14s %10s %11s\n' "" CPU server total "server wakes" "total/cmus" "total/floor"
  for p in floor player ${earlier:+earlier} cmus mpv; do
    printf '%-9s %8s %8s %8s %14s %10s %11s\n' "$p" "$(fig s.$p.steady_cpu)" "$(fig s.$p.steady_server)" \
      "$(fig s.$p.steady_total)" "$(fig s.$p.steady_wakes)" \
      "$(ratio s.$p.steady_total s.cmus.steady_total)" "$(ratio s.$p.steady_total s.floor.steady_total)"
  done
  echo "goals: player total <= cmus total, whole run and steady window; player peak RSS <= 40 MiB"
  echo "each round:" >&2
  for key in $(printf '%s\n' "${!results[@]}" | grep '^s\.' | sort); do echo "  $key:${results[$key]}" >&2; done
fi
