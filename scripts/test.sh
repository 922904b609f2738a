#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: once optimised, once
# under AddressSanitizer + UndefinedBehaviorSanitizer. Then two narrower
# passes that build only what they run: the sound path's two threads under
# ThreadSanitizer, and the fuzz targets of the configuration readers for a
# bounded time each. Installs what is missing first (scripts/setup.sh). Safe
# to run again.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Tests never wait for a person: no message boxes, no real audio device, no
# window on a desktop that may not exist.
export VELLICOR_NO_DIALOGS=1
export SDL_AUDIO_DRIVER="${SDL_AUDIO_DRIVER:-dummy}"
export SDL_VIDEO_DRIVER="${SDL_VIDEO_DRIVER:-dummy}"
# The leak checker is on, except for the desktop and presentation tests
# (tests/CMakeLists.txt turns it off for them): they load the system's OpenGL
# driver, which leaves allocations in libraries it unloads at exit, where no
# suppression can name them. Memory errors and undefined behaviour are fatal
# everywhere.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
jobs="$(nproc 2>/dev/null || echo 2)"

echo "== optimised build =="
bash "$ROOT/scripts/build.sh" normal
(cd "$ROOT/build" && ctest --output-on-failure -j"$jobs")

echo "== sanitizer build =="
bash "$ROOT/scripts/build.sh" sanitize
(cd "$ROOT/build-asan" && ctest --output-on-failure -j"$jobs")

echo "== thread sanitizer: audio callback against the emulation =="
bash "$ROOT/scripts/build.sh" tsan test_audio_threads
# Any report ends the run with a failure.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$ROOT/build-tsan/bin/test_audio_threads"

echo "== fuzzing: config.ini and keybinds.ini readers =="
bash "$ROOT/scripts/build.sh" fuzz fuzz_config fuzz_keybinds
fuzz_seconds="${VELLICOR_FUZZ_SECONDS:-30}"
for target in config keybinds; do
  # New inputs go to the first folder (kept between runs, outside the
  # checkout's seeds); a finding is written to findings/ and fails the run.
  work="$ROOT/build-fuzz/corpus/$target"
  mkdir -p "$work" "$ROOT/build-fuzz/findings"
  log="$ROOT/build-fuzz/fuzz_$target.log"
  if "$ROOT/build-fuzz/bin/fuzz_$target" "$work" "$ROOT/fuzz/corpus/$target" \
      -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 -close_fd_mask=3 \
      -artifact_prefix="$ROOT/build-fuzz/findings/$target-" >"$log" 2>&1; then
    echo "fuzz_$target: $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
  else
    tail -n 60 "$log" >&2
    echo "fuzz_$target found a problem; the input is in $ROOT/build-fuzz/findings/" >&2
    exit 1
  fi
done
