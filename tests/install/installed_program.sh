#!/usr/bin/env bash
# Installs the build into a scratch prefix as `cmake --install` does for a
# user, then checks what a user gets: exactly the program and its manual
# page, a program without debug information that runs a game from any
# folder with nothing of the build tree, and a manual page that renders and
# names every option of --help, the game switches, the default keys, the
# fallback save folder, the exit statuses and every environment variable
# README.md documents that the program reads.
#   installed_program.sh BUILD_DIR README
set -euo pipefail
build=$(cd "$1" && pwd)
readme=$2
scratch=$(mktemp -d)
manifest="$build/install_manifest.txt"
# A user's own install is removed with its manifest: keep it as it was.
kept_manifest=""
if [ -f "$manifest" ]; then
  kept_manifest="$scratch/kept_manifest.txt"
  cp -p "$manifest" "$kept_manifest"
fi
cleanup() {
  if [ -n "$kept_manifest" ]; then cp -p "$kept_manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$scratch/prefix with space"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "cmake --install failed"; }

# Nothing but the program and its manual page.
installed=$(cd "$prefix" && find . \( -type f -o -type l \) | sort | tr '\n' ' ')
[ "$installed" = "./bin/orvenda ./share/man/man6/orvenda.6 " ] || fail "installed files: $installed"
[ -x "$prefix/bin/orvenda" ] || fail "bin/orvenda is not executable"
# Stripped: a player's program carries no debug information.
if readelf -S --wide "$prefix/bin/orvenda" | grep -qE '\.debug_|\.symtab'; then
  fail "bin/orvenda is not stripped: $(readelf -S --wide "$prefix/bin/orvenda" | grep -oE '\.(debug_[a-z_]+|symtab)' | tr '\n' ' ')"
fi

# A small game in a folder named in Shift_JIS (ゲーム) with a Shift_JIS
# script, run by name from PATH while the working folder is elsewhere.
game="$scratch/games/$(printf '\x83\x51\x81\x5b\x83\x80')"
mkdir -p "$game" "$scratch/elsewhere"
printf '[WINDOWS]\r\nWIDTH=320\r\nHEIGHT=240\r\nDEBUG_MODE=1\r\nDEBUG_LEVEL=3\r\n' >"$game/system.ini"
# [var name=t.name data="ゲーム"], printed back, in Shift_JIS.
printf '[var name=t.name data="\x83\x51\x81\x5b\x83\x80"]\r\n[debugprint data=$t.name]\r\n[exit]\r\n' >"$game/main.iet"
# Sanitizer builds: SDL's D-Bus library keeps memory for the process's life.
printf 'leak:libdbus-1.so\n' >"$scratch/leaks.supp"
status=0
(cd "$scratch/elsewhere" &&
  env PATH="$prefix/bin:$PATH" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    LSAN_OPTIONS="suppressions=$scratch/leaks.supp" \
    orvenda "$game" >"$scratch/run.out" 2>"$scratch/run.err") || status=$?
[ "$status" = 0 ] || { cat "$scratch/run.out" "$scratch/run.err"; fail "the installed program exited with $status"; }
grep -qF 'main.iet(2): debugprint ゲーム' "$scratch/run.out" || { cat "$scratch/run.out" "$scratch/run.err"; fail "the game's script did not run"; }

# Without a game folder the installed program has no game beside it.
status=0
(cd "$scratch/elsewhere" && env PATH="$prefix/bin:$PATH" SDL_VIDEODRIVER=dummy orvenda >"$scratch/none.out" 2>"$scratch/none.err") ||
  status=$?
[ "$status" = 2 ] && grep -qF 'no game folder given' "$scratch/none.err" ||
  { cat "$scratch/none.err"; fail "without a game folder: exit $status"; }

# The manual renders without a warning from the formatter.
command -v man >/dev/null || fail "man is not installed (the man-db package; scripts/setup installs it)"
page="$prefix/share/man/man6/orvenda.6"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$scratch/manual.txt" 2>"$scratch/manual.err" ||
  { cat "$scratch/manual.err"; fail "man -l could not render the page"; }
[ ! -s "$scratch/manual.err" ] || { cat "$scratch/manual.err"; fail "the formatter warned"; }
grep -q '^NAME' "$scratch/manual.txt" && grep -q '^SYNOPSIS' "$scratch/manual.txt" || fail "no NAME or SYNOPSIS section"

# Every option and environment variable the help names is in the rendered
# manual, each as a word of its own.
"$prefix/bin/orvenda" --help >"$scratch/help.txt"
options=$(grep -oE '(^|[][ ("])--?[a-z][a-z0-9-]*|(^|[ ])--( |$)' "$scratch/help.txt" | sed -E 's/^[][ ("]+//; s/ +$//')
# The terms of the Environment section: "NAME=value" or "NAME, NAME".
variables=$(awk '/^Environment:/ { on = 1; next } /^$/ { on = 0 }
  on && /^  [A-Z]/ { sub(/^  /, ""); sub(/  .*/, ""); gsub(/=[^,]*/, ""); n = split($0, v, /, */); for (i = 1; i <= n; i++) print v[i] }' \
  "$scratch/help.txt")
names=$(printf '%s\n%s\n' "$options" "$variables" | sort -u)
# The game switches a player or tester may give, and the variables of
# README.md that the program itself reads (its binary names them; build
# options and the scripts' own variables are not the program's).
readme_variables=$(grep -oE '`[^`]*`' "$readme" | grep -oE '(^|[^A-Za-z0-9_])(ORVENDA|SDL|LIBGL|XDG)_[A-Z0-9_]+' |
  sed -E 's/^[^A-Z]//' | sort -u)
[ -n "$readme_variables" ] || fail "no environment variable found in $readme"
program_strings=$(strings -n 6 "$prefix/bin/orvenda")
for expected in --help --version -fsr -s -p -unattended -savewaits -load SDL_VIDEODRIVER; do
  grep -qxF -- "$expected" <<<"$names" || fail "$expected not found in --help; found: $names"
done
while read -r variable; do
  grep -qF -- "$variable" <<<"$program_strings" || continue
  grep -qxF -- "$variable" <<<"$variables" || fail "$variable (README.md) is not in --help's Environment section"
done <<<"$readme_variables"
# What README.md says of the program, said in --help too: the installed
# program needs GAMEFOLDER, the keys, where saves go when the game folder
# cannot be written, and the exit statuses of every mistake.
exit_statuses=$(awk '/^Exit status:/ { on = 1 } /^$/ { on = 0 } on' "$scratch/help.txt" | tr '\n' ' ')
grep -qE '^Exit status: 0 .*; 1 .*; 2 ' <<<"$exit_statuses" || fail "--help does not give the exit statuses 0, 1 and 2"
grep -q '^EXIT STATUS' "$scratch/manual.txt" || fail "the manual has no EXIT STATUS section"
for phrase in 'no game folder given' '[keyconfig]' 'Enter' 'Esc' 'Space' 'Ctrl' 'Shift' 'Alt+Enter' \
  '$XDG_DATA_HOME/orvenda/' 'CHARSET=utf-8' 'not found' 'cannot be looked at' 'unknown option'; do
  grep -qF -- "$phrase" <(tr '\n' ' ' <"$scratch/help.txt" | tr -s ' ') || fail "--help does not say \"$phrase\""
  names+=$'\n'"$phrase"
done
missing=()
while read -r name; do
  case "$name" in
    -* | [A-Z]*_*)
      # As a word: "-s" inside "screen-saver" is not the option.
      grep -qE -- "(^|[^[:alnum:]_-])$name([^[:alnum:]_-]|\$)" "$scratch/manual.txt" || missing+=("$name") ;;
    *)
      # A phrase, as the formatter may have spread its words.
      grep -qF -- "$(tr -s ' ' <<<"$name")" <(tr -s ' ' <"$scratch/manual.txt" | tr -d '\n') || missing+=("$name") ;;
  esac
done <<<"$names"
[ "${#missing[@]}" = 0 ] || fail "the manual lacks: ${missing[*]}"
echo "installed: $installed"
echo "the manual names: $(echo "$names" | tr '\n' ' ')"
