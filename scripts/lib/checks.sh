# How the test scripts report their checks (sourced): a failed check is
# counted and the script goes on, so that one run names every difference; a
# check that needs an earlier one to have passed is skipped with a line that
# says so; check_summary ends the script, with status 1 if any check failed.

failures=0
summary_given=

# Reports a failed check and counts it.
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Reports a check left out because one it builds on failed.
skip() {
  echo "SKIPPED: $*"
}

# Ends the script with one line for the whole run; $1 names the script.
check_summary() {
  summary_given=yes
  if ((failures > 0)); then
    echo "=== $1: ${failures} check(s) failed" >&2
    exit 1
  fi
  echo "=== $1: all checks passed"
}

# For an exit trap: a script that stops before its summary (a command that
# set -e does not forgive) says so, with what it had counted by then.
note_early_stop() {
  [[ -z "$summary_given" ]] || return 0
  echo "=== $1: stopped early, after ${failures} failed check(s)" >&2
}
