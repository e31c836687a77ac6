#!/usr/bin/env bash
# Runs every test suite's cases all at once, each suite a few times over, and lists the cases
# that failed. ctest runs each case as a process of its own, so cases that share a name (a
# folder, a file, a port, a display) meet here where an ordinary run's order seldom starts them
# together.
#
#   scripts/each-suite-at-once.sh <build-dir> [repeat] [suite-regex]
#
#   build-dir    a configured and built tree (build, build-asan, ...)
#   repeat       how many times each suite runs, stopping at its first failure (default 3)
#   suite-regex  only the suites whose names match this extended regular expression
#
# A suite of n cases runs as `ctest -R '^Suite\.' -j n --repeat until-fail:<repeat>`, one suite
# after the other; suites of a single case are left out (there is nothing to run beside it).
# Each suite's ctest output is kept under <build-dir>/each-suite-at-once/. The script ends with
# status 1 when any case failed. Without DISPLAY it starts an X server of its own for the run.
set -uo pipefail

build="${1:?usage: $0 <build-dir> [repeat] [suite-regex]}"
repeat="${2:-3}"
only="${3:-}"
cd "$build" || exit 2
logs="$PWD/each-suite-at-once"
rm -rf "$logs"
mkdir -p "$logs"

xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null' EXIT
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb takes the display's lock file itself and ends when another server holds it, so a
  # number is only used once Xvfb has said, on the descriptor given, that it took it.
  for n in $(seq 600 50 3000); do
    exec 3< <(Xvfb ":$n" -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null & echo "pid $!")
    read -r _ xvfb_pid <&3
    if read -r -t 20 taken <&3 && [ "$taken" = "$n" ]; then
      export DISPLAY=":$n"
      break
    fi
    kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
  done
  [ -n "${DISPLAY:-}" ] || { echo "no X server could be started" >&2; exit 2; }
fi

# "Suite.Case", "Prefix/Suite.Case/0": the suite is what comes before the first dot.
mapfile -t suites < <(ctest -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p' | cut -d. -f1 | sort | uniq -c |
  awk '$1 > 1 { print $1, $2 }')

failed=()
ran=0
started=$(date +%s)
for entry in "${suites[@]}"; do
  count="${entry%% *}"
  suite="${entry#* }"
  if [ -n "$only" ] && ! [[ "$suite" =~ $only ]]; then continue; fi
  pattern="^$(printf '%s' "$suite" | sed 's/[][\.*^$+?(){}|/]/\\&/g')\\."
  log="$logs/${suite//\//_}.log"
  begin=$(date +%s)
  ctest -R "$pattern" -j "$count" --repeat "until-fail:$repeat" --output-on-failure >"$log" 2>&1
  rc=$?
  ran=$((ran + 1))
  # The names of the cases that failed, from ctest's closing list.
  mapfile -t bad < <(sed -n '/The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$log")
  if [ "$rc" -ne 0 ] && [ "${#bad[@]}" -eq 0 ]; then bad=("$suite (ctest ended with status $rc)"); fi
  printf '%-60s %3d cases %5d s  %s\n' "$suite" "$count" $(( $(date +%s) - begin )) \
    "$([ "${#bad[@]}" -eq 0 ] && echo passed || echo "FAILED ${#bad[@]}")"
  failed+=("${bad[@]}")
done

echo
echo "$ran suites, each run $repeat times with all its cases at once, in $(( $(date +%s) - started )) s"
if [ "${#failed[@]}" -eq 0 ]; then
  echo "every case passed"
  exit 0
fi
echo "failed (the suite's output is in $logs):"
printf '  %s\n' "${failed[@]}"
exit 1
