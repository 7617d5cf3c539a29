#!/usr/bin/env bash
# Rendering the 3-minute, 4-track song of bench_song.hpp to a 16-bit WAV at 44100 Hz, as whole
# processes, against command-line synthesisers on the same song as a Standard MIDI File:
#   SoundFont render through TimGM6mb   vs  fluidsynth -ni -F OUT TimGM6mb.sf2 song.mid
#   oscillator render                   vs  timidity -Ow -o OUT song.mid (its instruments from
#                                            TimGM6mb too, so no other patch set is needed)
# Our WAVs are first checked byte for byte against the same renders made whole in memory.
# Then a real song, keep_on_rolling.mid from Debian's openttd-openmsx (195 s, 11 tracks), rendered
# as the window's WAV export renders it (through the export's own mixdown: hostile_files_bench
# --render FILE --only export, which loads the file, renders a note first and the song, and writes
# no file), against the peers writing its WAV.
#   bench/render_vs_peers.sh [RUNS]     (build first: scripts/build --bench)
# Goals: SoundFont at most 0.7 times fluidsynth's time and 1.5 times its peak memory; oscillators
# at most 1.2 times timidity's peak memory; the real song's export at most 2 times the peer's peak
# memory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/whole_process.sh"
need_peer fluidsynth fluidsynth
need_peer timidity timidity
song=/usr/share/games/openttd/baseset/openmsx/keep_on_rolling.mid
if [ ! -f "$song" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends openttd-openmsx >/dev/null
fi
bin=${BUILD:-$top/build/release}/bench
bank=/usr/share/sounds/sf2/TimGM6mb.sf2
if [ ! -f "$bank" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends timgm6mb-soundfont >/dev/null
fi
runs=${1:-11}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bin/soundfont_render_bench" --fixtures "$dir/sf"
"$bin/synth_render_bench" --fixtures "$dir/osc"
"$bin/soundfont_render_bench" --check "$dir/check.wav"
"$bin/synth_render_bench" --check "$dir/check.wav"
compare "$runs" "SoundFont render (ours)" "fluidsynth -ni -F" \
  -- "$bin/soundfont_render_bench" --render "$dir/ours.wav" \
  -- fluidsynth -ni -F "$dir/peer.wav" "$bank" "$dir/sf/song.mid"
compare "$runs" "SoundFont render, no master fx" "fluidsynth -ni -F" \
  -- "$bin/soundfont_render_bench" --render "$dir/ours.wav" --dry \
  -- fluidsynth -ni -F "$dir/peer.wav" "$bank" "$dir/sf/song.mid"
compare "$runs" "oscillator render (ours)" "timidity -Ow" \
  -- "$bin/synth_render_bench" --render "$dir/ours.wav" \
  -- timidity -c /dev/null -x "soundfont $bank" -Ow -o "$dir/peer.wav" "$dir/osc/song.mid"
compare "$runs" "real song export, SoundFont" "fluidsynth -ni -F" \
  -- "$bin/hostile_files_bench" --render "$song" --sf2 "$bank" --only export \
  -- fluidsynth -ni -F "$dir/peer.wav" "$bank" "$song"
compare "$runs" "real song export, oscillators" "timidity -Ow" \
  -- "$bin/hostile_files_bench" --render "$song" --only export \
  -- timidity -c /dev/null -x "soundfont $bank" -Ow -o "$dir/peer.wav" "$song"
