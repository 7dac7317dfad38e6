#!/usr/bin/env bash
# A read-only checkout builds: nothing the build makes lies in the source
# tree outside the build folder, and the demo game is put together in the
# build folder, demo/'s scripts and settings beside the media the build
# makes, ready to play.
#   build_outputs.sh BUILD_DIR SOURCE_DIR NINJA [DEMO_GAME_DIR]
set -euo pipefail
build=$(cd "$1" && pwd -P)
source=$(cd "$2" && pwd -P)
ninja=$3
demo=${4:-}
fail() { echo "FAIL: $*" >&2; exit 1; }
outputs=$(mktemp)
trap 'rm -f "$outputs"' EXIT
# The build's own list of what it makes is Ninja's; another generator's is
# not read here.
if [ ! -f "$build/build.ninja" ]; then
  echo "not a Ninja build: skipped"
  exit 77
fi

# Every file the build makes, "path: rule" a line, paths relative to the
# build folder unless they lie outside it; phony ones are names, not files
# (CMake lists its own inputs so).
(cd "$build" && "$ninja" -t targets all) | grep -v ': phony$' | sed -E 's/: [A-Za-z0-9_]+$//' |
  while IFS= read -r path; do
    case "$path" in /*) printf '%s\n' "$path" ;; *) printf '%s\n' "$build/$path" ;; esac
  done | xargs -d '\n' realpath -m >"$outputs"
count=$(wc -l <"$outputs")
[ "$count" -gt 100 ] || fail "only $count outputs listed"
in_sources=$(grep -F -- "$source/" "$outputs" | grep -vF -- "$build/" || true)
[ -z "$in_sources" ] || fail "the build writes into the source tree:
$in_sources"

if [ -n "$demo" ]; then
  [ -d "$demo" ] || fail "no demo game in $demo"
  case "$(realpath -m "$demo")/" in "$build"/*) ;; *) fail "the demo game $demo is not in the build folder" ;; esac
  for file in "$source"/demo/*.iet "$source"/demo/system.ini; do
    cmp -s "$file" "$demo/$(basename "$file")" || fail "$demo/$(basename "$file") is not demo/'s"
  done
  for media in avoid.png side.png pic/bg.png pic/rule.png sound/tune_a.ogg sound/click.wav movie/opening.avi; do
    [ -s "$demo/$media" ] || fail "the demo game lacks $media"
  done
fi
echo "$count outputs, none in the source tree${demo:+; the demo game is in $demo}"
