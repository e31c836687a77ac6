#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the full build (console, replay tool, tools, all tests) under Xvfb, the operator journey
#      through the real console among them;
#   2. a 90 s soak of live connections through every kind of device fault;
#   3. the whole console and all its tests under ASan + UBSan, the journey again on that build;
#   4. the libFuzzer targets, each run briefly on its seed corpus.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

bash scripts/install-deps.sh

jobs="$(nproc)"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

section() { echo; echo "=== $* ==="; }

# A virtual display for the window and GL tests, unless one is given.
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
# Xvfb takes the display's lock file itself and ends at once when another server holds it, so
# a number counts as taken only once Xvfb has written it back on the descriptor it was given:
# a number that only looked free could meanwhile have gone to another program's server.
if [ -z "${DISPLAY:-}" ] || [ -n "${CI:-}" ]; then
  unset DISPLAY
  for n in $(seq 91 140); do
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
    exec 3< <(Xvfb ":$n" -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>"/tmp/bt-xvfb-$n.log" & echo "pid $!")
    read -r _ xvfb_pid <&3
    if read -r -t 30 taken <&3 && [ "$taken" = "$n" ]; then
      export DISPLAY=":$n"
      break
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  [ -n "${DISPLAY:-}" ] || { echo "no X server could be started on a free display" >&2; exit 1; }
fi

status=0
failed_stages=()
fail() { status=1; failed_stages+=("$1"); }

section "full build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
section "tests"
rm -f build/Testing/Temporary/LastTestsFailed.log
# In a new order each run, so that cases which share something they should not (a folder, a
# port, a display) meet at some point instead of never starting together.
(cd build && ctest -j "$jobs" --timeout 300 --schedule-random) || fail "tests (build)"

section "soak: live connections through each kind of device fault once"
# Short reader time limits fit every fault into 90 s; the README gives the hour-long run.
build/bin/soak --connections 4 --seconds 90 --size 320x240 --fps 10 --short-timings --warmup 15 \
  --fault-seconds 4 --down-seconds 6 --flip-every 500000 --insert-every 4000000 --report 10 2>&1 | tee build/soak.log \
  || fail "soak"

section "sanitizer build (ASan + UBSan): the whole console and its tests"
# Line tables are all a report needs; full debug information would double the tree, which holds
# a hundred test programs that each link the framework. What the sanitizers leave alone is in
# tests/sanitizers, each entry with its reason.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DBT_SANITIZE=ON -DBT_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
rm -f build-asan/Testing/Temporary/LastTestsFailed.log
(cd build-asan && ctest -j "$jobs" --timeout 900) || fail "tests (build-asan)"

section "fuzz targets"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBT_FORMAT_ONLY=ON -DBT_FUZZ=ON -DBT_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"
# Each target starts from its committed seeds with a fixed random seed, so a run here explores
# the same inputs (as far as its time allows) as a run on a developer's machine; set
# BT_FUZZ_SEED=0 for a fresh random walk and BT_FUZZ_SECONDS for a longer one. Each target is
# one process on one core, so several run at once.
fuzz_one() {
  f="$1"
  name="$(basename "$f")"
  corpus="build-fuzz/corpus/$name"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  seeds="tests/fuzz/seeds/$name"
  if [ -d "$seeds" ]; then cp "$seeds"/* "$corpus"/ 2>/dev/null || true; fi
  if "$f" -seed="${BT_FUZZ_SEED:-1}" -max_total_time="${BT_FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="build-fuzz/$name-" -print_final_stats=0 "$corpus" >"build-fuzz/$name.log" 2>&1; then
    echo "fuzzed $name for ${BT_FUZZ_SECONDS:-20} s"
  else
    tail -n 40 "build-fuzz/$name.log"
    echo "fuzz target $name found a fault"
    touch "build-fuzz/$name.fault"
  fi
}
export -f fuzz_one
rm -f build-fuzz/*.fault
fuzz_jobs=$(( jobs > 2 ? jobs / 2 : 1 ))
find build-fuzz/fuzz -maxdepth 1 -type f -executable -print0 | sort -z | xargs -0 -r -n 1 -P "$fuzz_jobs" bash -c 'fuzz_one "$0"'
if ls build-fuzz/*.fault >/dev/null 2>&1; then fail "fuzz"; fi

section "EGL native context build: the GL tests on OpenGL ES 2 through EGL"
# The console's contexts can be made through EGL's X11 platform instead of GLX; this build
# keeps that path compiled and its GL tests passing on the same display.
cmake -S . -B build-egl -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBT_OPENGL_EGL=ON -DBT_BENCH=OFF >/dev/null
cmake --build build-egl -j "$jobs" --target opengl_egl_context_tests opengl_egl_window_tests opengl_video_texture_tests
# Only the GL targets are built here: the others' placeholders are left out.
rm -f build-egl/Testing/Temporary/LastTestsFailed.log
(cd build-egl && ctest -j "$jobs" --timeout 300 -E '_NOT_BUILT$') || fail "tests (build-egl)"

section "skipped tests"
# Every test a stage's ctest run skipped or could not run, with the reason it gave.
skipped=0
for stage in build build-asan build-egl; do
  log="$stage/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || continue
  lines="$(awk -v stage="$stage" '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; next }
    /: Skipped$/ { if ((getline line) > 0 && reason == "") reason = line; next }
    /^Unable to find executable: / { sub(/^Unable to find executable: /, ""); printf "  %s: %s: not built\n", stage, $0; next }
    /^Skip regular expression found in output/ {
      if (name != "") printf "  %s: %s: %s\n", stage, name, (reason == "" ? "no reason given" : reason)
      name = ""
    }' "$log")"
  if [ -n "$lines" ]; then
    echo "$lines"
    skipped=$((skipped + $(printf '%s\n' "$lines" | wc -l)))
  fi
done
if [ "$skipped" -eq 0 ]; then echo "no test was skipped"; else echo "$skipped tests skipped"; fi

# What failed, last, so that the end of the output tells it without the whole log.
section "summary"
if [ "$status" -eq 0 ]; then
  echo "every stage passed"
else
  for stage in build build-asan build-egl; do
    list="$stage/Testing/Temporary/LastTestsFailed.log"
    [ -s "$list" ] || continue
    # Each failed test's failure lines and the end of its output, from the stage's test log.
    cut -d: -f2- "$list" | while read -r name; do
      echo "--- $stage: $name"
      awk -v name="$name" -f scripts/failed-test-output.awk "$stage/Testing/Temporary/LastTest.log"
    done
  done
  for f in build-fuzz/*.fault; do
    [ -e "$f" ] || continue
    name="$(basename "$f" .fault)"
    echo "--- fuzz: $name"
    grep -m 3 -E "ERROR|SUMMARY|runtime error|Test unit written" "build-fuzz/$name.log" || tail -n 5 "build-fuzz/$name.log"
  done
  for stage in "${failed_stages[@]}"; do
    [ "$stage" = soak ] && { echo "--- soak"; tail -n 15 build/soak.log 2>/dev/null || true; }
  done
  for stage in build build-asan build-egl; do
    list="$stage/Testing/Temporary/LastTestsFailed.log"
    [ -s "$list" ] && sed "s|^|  $stage failed: |" "$list"
  done
  printf 'failed stage: %s\n' "${failed_stages[@]}"
fi

exit $status
