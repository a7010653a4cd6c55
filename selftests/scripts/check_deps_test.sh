#!/usr/bin/env bash
# Tests of scripts/check-deps.sh and the command scanner behind it, on copies
# of the scripts in a scratch folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# A tree with the real scripts, where one test may edit the install list.
copy_tree() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree"
  cp -r "$root/scripts" "$root/.ci" "$scratch/tree/"
}

# 1. Taking a package out of the install list is caught, naming the command
#    and the package (or, where it is not installed, the command).
copy_tree
sed -i 's/ wine wine64 / wine64 /' "$scratch/tree/scripts/ensure-deps.sh"
if bash "$scratch/tree/scripts/ensure-deps.sh" --list | grep -qx wine; then
  fail "could not take wine out of the copied install list"
fi
status=0
bash "$scratch/tree/scripts/check-deps.sh" >"$scratch/out" 2>&1 || status=$?
if [[ $status -ne 1 ]]; then
  fail "check-deps passed with wine missing from the install list"
elif ! grep -q "^check-deps: 'wine' (scripts/test-windows.sh:[0-9]*) \(comes from the package 'wine'\|is not installed\)" "$scratch/out"; then
  fail "check-deps did not name wine and its package"; cat "$scratch/out" >&2
else
  echo "wine taken out of the install list ... caught"
fi

# 2. The scanner finds commands wherever a script runs them, and nothing else.
cat >"$scratch/sample.sh" <<'SAMPLE'
#!/usr/bin/env bash
set -euo pipefail
packages=(not-a-command other-word)
declare -A table=([key]="also not")
run_clean() { env -u TERM "${extra[@]}" "$@" </dev/null; }
helper() { echo "$1"; }
run_clean "${extra[@]}" via-wrapper --flag
helper not-run-either
value=$(in-substitution --x | after-pipe)
if in-condition; then then-branch; else else-branch; fi
while read -r line; do in-loop "$line"; done <<<"here string"
for word in in-for-list more; do in-for-body; done
case "$1" in
  pattern-a|pattern-b) in-case ;;
  *) echo star ;;
esac
[[ -n "$x" && -f file ]] && after-test
((count > 0)) || after-arithmetic
cat <<'END'
not-a-command in a here-document
END
exec via-exec
command -v via-command-v >/dev/null
timeout 5 via-timeout arg
timeout -k 10 -s INT --preserve-status 300 via-timeout-options arg
script -qec "env A=1 via-script-c 'x'" /dev/null
bash -c 'via-bash-c arg'
"$program" from-variable
build/bin/built-program
echo "`in-backquotes`" # a-comment
run_clean TESTRUN_X=1 nohup timeout 5 via-wrapper-nohup
[[ "$(in-test-clause)" == x ]] || true
path=${override:-$(in-default-value)}
diff <(in-process-substitution) /dev/null
cat <<END
$(in-here-document)
END
xargs -0 via-xargs </dev/null
echo "日志" && bash -c 'via-after-wide-text'
bash -c "true
  bash -c 'via-nested-bash-c' && env ${vars[*]} \"via-double-quoted\" \"\$x\""
SAMPLE
expected="after-arithmetic after-pipe after-test bash cat diff else-branch env in-backquotes in-case in-condition in-default-value in-for-body in-here-document in-loop in-process-substitution in-substitution in-test-clause nohup script then-branch timeout via-after-wide-text via-bash-c via-command-v via-double-quoted via-exec via-nested-bash-c via-script-c via-timeout via-timeout-options via-wrapper via-wrapper-nohup via-xargs xargs"
# (in a UTF-8 locale, where bash counts characters and the parser bytes)
found=$(LC_ALL=C.UTF-8 bash "$root/scripts/lib/script-commands.sh" "$scratch/sample.sh")
actual=$(cut -f1 <<<"$found" | tr '\n' ' ' | sed 's/ $//')
if [[ "$actual" == "$expected" ]]; then
  echo "commands found by the scanner ... as expected"
else
  fail "scanner found: $actual"
  echo "expected:      $expected" >&2
fi

# 3. A command is placed at the first line that runs it, also when it is in a
#    string given to bash -c (here on the string's second line).
sample_line() { grep -n -m1 -F "$1" "$scratch/sample.sh" | cut -d: -f1; }
misplaced=0
for name in via-wrapper via-nested-bash-c in-here-document; do
  wanted="$name"$'\t'"$scratch/sample.sh:$(sample_line "$name")"
  if ! grep -qxF "$wanted" <<<"$found"; then
    fail "scanner placed $(grep "^$name"$'\t' <<<"$found" || echo "$name nowhere"), expected line $(sample_line "$name")"
    misplaced=1
  fi
done
((misplaced)) || echo "places of commands ... as expected"

# 4. A script the parser cannot read fails the check instead of passing with
#    the commands it hides.
printf 'if true; then\n  missing-fi\n' >"$scratch/broken.sh"
if bash "$root/scripts/check-deps.sh" "$scratch/broken.sh" >"$scratch/out" 2>&1; then
  fail "check-deps passed on a script it cannot parse"
elif ! grep -qF "script-commands: $scratch/broken.sh: shfmt cannot parse this script" "$scratch/out"; then
  fail "check-deps did not name the unreadable script"; cat "$scratch/out" >&2
else
  echo "unreadable script ... caught"
fi

# 5. A command that is not installed: while a group of the install list is
#    not installed here, the message names the groups to install; once all
#    are, it says that no listed package provides the command.
printf '#!/usr/bin/env bash\nno-such-command-anywhere --flag\n' >"$scratch/uses-missing.sh"
mapfile -t missing_here < <(bash "$root/scripts/ensure-deps.sh" --missing-groups)
# Rows: a package to add to the copied fuzz group (none: the list as it is).
for extra_package in "" no-such-package-anywhere; do
  copy_tree
  expected_groups=("${missing_here[@]}")
  if [[ -n "$extra_package" ]]; then
    sed -i "s/\[fuzz\]=\"/[fuzz]=\"$extra_package /" "$scratch/tree/scripts/ensure-deps.sh"
    [[ " ${expected_groups[*]} " == *" fuzz "* ]] || expected_groups+=(fuzz)
  fi
  place="'no-such-command-anywhere' ($scratch/uses-missing.sh:2) is not installed"
  if ((${#expected_groups[@]} > 0)); then
    wanted="check-deps: $place: install the groups of scripts/ensure-deps.sh that are missing here"
    wanted+=" (bash scripts/ensure-deps.sh ${expected_groups[*]}), then check again"
  else
    wanted="check-deps: $place: no package in scripts/ensure-deps.sh provides it"
  fi
  row="a command not installed, with ${extra_package:-the install list as it is} in the fuzz group"
  if bash "$scratch/tree/scripts/check-deps.sh" "$scratch/uses-missing.sh" >"$scratch/out" 2>&1; then
    fail "$row: check-deps passed"
  elif ! grep -qxF "$wanted" "$scratch/out"; then
    fail "$row: expected the line"$'\n'"$wanted"; cat "$scratch/out" >&2
  else
    echo "$row ... named"
  fi
done

((failures == 0)) || exit 1
