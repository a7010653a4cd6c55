#!/usr/bin/env bash
# The suite under the engines that run it at scale, each the real thing:
#   - CTest: one test per case (`ctest -N` names the seven cases), run as
#     separate processes with `ctest -j`, a JUnit report from
#     `--output-junit`, the whole-suite test, and with the fault tool exactly
#     the cases the suite itself reports as failing fail;
#   - install: `cmake --install` into a temporary prefix, the installed
#     hook_chain run from there, and a project that finds the installed
#     package and registers its cases with hook_chain_discover_tests;
#   - Bazel (Debian's bazel-bootstrap, offline): the workspace in
#     bazel/workspace with three shards PASSED and each case in exactly one
#     shard's test.xml, --test_filter, the suite built against the fault tool
#     FAILED with the failure text in test.log, a run killed half-way
#     reported as a premature exit, and a run that hangs until
#     --test_timeout whose test.xml names the cases the timeout cut short;
#   - the result files Bazel names: a symbolic link and a device node at
#     those paths survive as what they were.
# Any difference fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/ensure-deps.sh engines
jobs=$(nproc)

echo "=== engines: build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target hook_chain hook_chain_faulty vorn faulty_vorn
bin=$root/build/default/bin

scratch=$(mktemp -d)
bazel_output_base=$root/build/bazel-output
cleanup() {
  if [[ -d "$bazel_output_base" ]]; then
    (cd "$root/bazel/workspace" && bazel --output_base="$bazel_output_base" shutdown) >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "test-engines: $*" >&2
  exit 1
}

# The case names as the suite lists them, sorted.
case_names() { "$bin/hook_chain" --list | sed -n 's/: test$//p' | sort; }
cases=$(case_names)
[[ $(wc -l <<<"$cases") -eq 7 ]] || fail "expected seven cases, the suite lists: $cases"

# The cases a suite run reports as failed, sorted.
failed_in_run() { sed -n 's/^test \(.*\) \.\.\. FAILED$/\1/p' | sort; }

# ---- CTest -------------------------------------------------------------------
echo "=== ctest: one test per case"
listed=$(ctest --test-dir build/default -N -L '^hook_chain_case$' | sed -n 's/^ *Test *#[0-9]*: hook_chain\.//p' | sort)
[[ "$listed" == "$cases" ]] || fail "ctest -N shows other tests than the suite's cases:"$'\n'"$listed"
ctest --test-dir build/default -L '^hook_chain_case$' -j "$jobs" --output-on-failure \
  --output-junit "$scratch/ctest.xml" >"$scratch/ctest.out" || { cat "$scratch/ctest.out"; fail "the per-case tests failed"; }
junit_names=$(xmllint --xpath '//testcase[@status="run"]/@name' "$scratch/ctest.xml" |
  sed 's/ name="hook_chain\.\([^"]*\)"/\1\n/g' | sed '/^$/d' | sort)
[[ "$junit_names" == "$cases" ]] || fail "ctest --output-junit does not show the seven cases run:"$'\n'"$junit_names"

echo "=== ctest: ignored cases become disabled tests"
cmake --build --preset default -j "$jobs" --target runner_demo >/dev/null
cmake -S selftests/engines/demo_cases -B "$scratch/demo_cases" -DDEMO="$root/build/default/selftests/runner/runner_demo" \
  -DMODULE_DIR="$root/cmake" >/dev/null
disabled=$(ctest --test-dir "$scratch/demo_cases" -N | sed -n 's/^ *Test *#[0-9]*: \(.*\) (Disabled)$/\1/p')
[[ "$disabled" == $'demo_ignored_case\ndemo_ignored_with_message' ]] || fail "disabled demo tests:"$'\n'"$disabled"
ctest --test-dir "$scratch/demo_cases" -R '^demo_(passes|ignored)' >/dev/null || fail "the demo's passing cases failed under ctest"
if ctest --test-dir "$scratch/demo_cases" -R '^demo_fails_plain_check$' >/dev/null 2>&1; then fail "a failing demo case passed under ctest"; fi

echo "=== ctest: the whole suite as one test"
ctest --test-dir build/default -L '^hook_chain_suite$' --output-on-failure >/dev/null ||
  fail "the whole-suite test failed"

echo "=== ctest: with the fault tool, exactly the broken cases fail"
fault=idle-exit-3
expected_failed=$(VORN_FAULT=$fault "$bin/hook_chain_faulty" --test-threads 1 | failed_in_run || true)
[[ $(wc -l <<<"$expected_failed") -eq 3 ]] || fail "the suite itself should fail three cases under $fault: $expected_failed"
if VORN_FAULT=$fault ctest --test-dir build/default -L '^hook_chain_faulty_case$' -j "$jobs" >"$scratch/ctest-faulty.out" 2>&1; then
  fail "ctest passed with the fault tool"
fi
ctest_failed=$(sed -n 's/^[[:space:]]*[0-9]* - hook_chain_faulty\.\([^ ]*\) (Failed)$/\1/p' "$scratch/ctest-faulty.out" | sort)
[[ "$ctest_failed" == "$expected_failed" ]] ||
  fail "ctest failed other cases than the suite reports:"$'\n'"$ctest_failed"$'\n'"expected:"$'\n'"$expected_failed"

# ---- install -----------------------------------------------------------------
echo "=== install: into a temporary prefix"
prefix=$scratch/prefix
# Only the installed suite's tool path changes with the prefix, so a second
# run rebuilds one file.
cmake -S . -B build/install -G Ninja -DCMAKE_BUILD_TYPE=Release -DHOOK_CHAIN_WERROR=ON \
  -DHOOK_CHAIN_BUILD_SELFTESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build/install -j "$jobs" --target hook_chain_installed vorn
cmake --install build/install >/dev/null
for file in bin/hook_chain bin/vorn lib/cmake/hook_chain/hook_chainConfig.cmake \
            lib/cmake/hook_chain/HookChainDiscoverTests.cmake; do
  [[ -e "$prefix/$file" ]] || fail "cmake --install did not write $file"
done
# The build tree's stand-in must not be what the installed suite runs.
mv build/install/bin/vorn build/install/bin/vorn.away
installed_ok=0
(cd "$scratch" && "$prefix/bin/hook_chain" >"$scratch/installed.out") && installed_ok=1
mv build/install/bin/vorn.away build/install/bin/vorn
((installed_ok)) || { cat "$scratch/installed.out"; fail "the installed hook_chain failed"; }
grep -q '^test result: ok. 7 passed; 0 failed' "$scratch/installed.out" || fail "the installed hook_chain ran other than seven cases"
if cmake --install build/install --prefix "$scratch/elsewhere" >/dev/null 2>&1; then
  fail "installing under another prefix than the one the suite was built for was not refused"
fi

echo "=== install: a project that uses the installed package"
cmake -S selftests/engines/installed_package -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
consumer_listed=$(ctest --test-dir "$scratch/consumer" -N | sed -n 's/^ *Test *#[0-9]*: installed\.//p' | sort)
[[ "$consumer_listed" == "$cases" ]] || fail "the installed package's module registered:"$'\n'"$consumer_listed"
ctest --test-dir "$scratch/consumer" -j "$jobs" --output-on-failure >/dev/null || fail "the installed suite's per-case tests failed"

# ---- result files at paths that are not regular files --------------------------
echo "=== result files: a symbolic link and a device node"
results=$scratch/results
mkdir -m 700 "$results"
ln -s target.xml "$results/link.xml"
ln -s premature "$results/premature-link"
# A device node like /dev/null, in a private folder; only root may make one.
if mknod "$results/device" c 1 3 2>/dev/null; then
  XML_OUTPUT_FILE=$results/link.xml TEST_PREMATURE_EXIT_FILE=$results/device "$bin/hook_chain" >/dev/null ||
    fail "the suite failed with result files at a link and a device"
  XML_OUTPUT_FILE=$results/device TEST_PREMATURE_EXIT_FILE=$results/premature-link "$bin/hook_chain" >/dev/null ||
    fail "the suite failed with result files at a device and a link"
  [[ -c "$results/device" ]] || fail "the device node at a result path did not stay a device"
  [[ -L "$results/link.xml" && -L "$results/premature-link" ]] || fail "a link at a result path did not stay a link"
  grep -q '<testsuite ' "$results/target.xml" || fail "the XML output file's link target was not written"
  [[ ! -e "$results/premature" ]] || fail "the premature-exit file behind a link was left after a normal end"
else
  echo "SKIPPED: mknod needs root; the device node rows did not run"
fi

# ---- Bazel -------------------------------------------------------------------
offline=$root/bazel/offline
bazel_flags=(
  --override_repository=rules_cc="$offline/rules_cc"
  --override_repository=rules_java="$offline/rules_java"
  --override_repository=remote_coverage_tools="$offline/remote_coverage_tools"
  --nosandbox_debug --symlink_prefix=/ --nocache_test_results --color=no --curses=no
)
# Runs `bazel test //:hook_chain` in the workspace with the given flags;
# the console output goes to $scratch/bazel.out, the status is bazel's.
bazel_test() {
  (cd "$root/bazel/workspace" &&
    bazel --output_base="$bazel_output_base" test "${bazel_flags[@]}" "$@" //:hook_chain) >"$scratch/bazel.out" 2>&1
}
testlogs() { (cd "$root/bazel/workspace" && bazel --output_base="$bazel_output_base" info "${bazel_flags[@]}" bazel-testlogs 2>/dev/null); }
# The testcase names of every shard's test.xml, one per line, sorted.
shard_case_names() {
  local logs=$1 file
  for file in "$logs"/hook_chain/shard_*_of_3/test.xml; do
    xmllint --xpath '//testcase/@name' "$file" 2>/dev/null | sed 's/ name="\([^"]*\)"/\1\n/g' | sed '/^$/d' || true
  done | sort
}
# A directory that stands in for the workspace's hook_chain build, its
# hook_chain being the given file.
bin_repository() {
  local dir=$1 program=$2
  mkdir -p "$dir"
  : >"$dir/WORKSPACE"
  echo 'exports_files(["hook_chain"])' >"$dir/BUILD"
  cp "$program" "$dir/hook_chain"
}

echo "=== bazel: three shards"
started=$SECONDS
bazel_test || { cat "$scratch/bazel.out"; fail "bazel test failed"; }
grep -q '//:hook_chain *PASSED' "$scratch/bazel.out" || { cat "$scratch/bazel.out"; fail "bazel did not report PASSED"; }
logs=$(testlogs)
for shard in 1 2 3; do
  [[ -s "$logs/hook_chain/shard_${shard}_of_3/test.xml" ]] || fail "shard $shard of 3 left no test.xml"
done
[[ "$(shard_case_names "$logs")" == "$cases" ]] ||
  fail "the shards' test.xml files do not hold each case exactly once:"$'\n'"$(shard_case_names "$logs")"
if grep -l '<failure' "$logs"/hook_chain/shard_*_of_3/test.xml; then fail "a shard's test.xml shows a failure"; fi
for shard in 1 2 3; do
  [[ ! -e "$logs/hook_chain/shard_${shard}_of_3/test.exited_prematurely" ]] || fail "shard $shard is reported as a premature exit"
done

echo "=== bazel: --test_filter"
bazel_test --test_filter=hook_idle || { cat "$scratch/bazel.out"; fail "bazel test --test_filter failed"; }
[[ "$(shard_case_names "$logs")" == "$(grep hook_idle <<<"$cases")" ]] ||
  fail "--test_filter=hook_idle ran:"$'\n'"$(shard_case_names "$logs")"

echo "=== bazel: the suite built against the fault tool"
bin_repository "$scratch/faulty_bin" "$bin/hook_chain_faulty"
if bazel_test --override_repository=hook_chain_bin="$scratch/faulty_bin" --test_env=VORN_FAULT=$fault; then
  fail "bazel test passed with the fault tool"
fi
grep -q '//:hook_chain *FAILED' "$scratch/bazel.out" || { cat "$scratch/bazel.out"; fail "bazel did not report FAILED"; }
bazel_failed=$(for file in "$logs"/hook_chain/shard_*_of_3/test.xml; do
  xmllint --xpath '//testcase[failure]/@name' "$file" 2>/dev/null | sed 's/ name="\([^"]*\)"/\1\n/g' | sed '/^$/d' || true
done | sort)
[[ "$bazel_failed" == "$expected_failed" ]] ||
  fail "bazel's test.xml files show other failures than the suite reports:"$'\n'"$bazel_failed"
grep -q 'assertion `left == right` failed' "$logs"/hook_chain/shard_*_of_3/test.log || fail "no shard's test.log carries the failure text"

echo "=== bazel: a run killed half-way"
# A suite that is killed while its cases are still running (the fault keeps
# every hook-check case busy for five seconds).
cat >"$scratch/killed.sh" <<EOF
#!/bin/sh
"$bin/hook_chain_faulty" &
suite=\$!
while [ ! -e "\$TEST_PREMATURE_EXIT_FILE" ] && kill -0 \$suite 2>/dev/null; do sleep 0.1; done
sleep 1
kill -KILL \$suite
wait \$suite
EOF
chmod +x "$scratch/killed.sh"
bin_repository "$scratch/killed_bin" "$scratch/killed.sh"
if bazel_test --override_repository=hook_chain_bin="$scratch/killed_bin" --test_sharding_strategy=disabled \
     --test_env=VORN_FAULT=check-fail-empty-agent-stall-others; then
  fail "bazel test passed for a killed run"
fi
# Bazel keeps the runner's premature-exit file as test.exited_prematurely.
[[ -e "$logs/hook_chain/test.exited_prematurely" ]] ||
  { cat "$scratch/bazel.out"; fail "bazel did not report the killed run as a premature exit"; }
echo "=== bazel: --test_timeout while the tools hang"
# Every hook-check hangs; all seven cases start at once, so the five
# hook-check cases are running when Bazel's SIGTERM comes.
if bazel_test --override_repository=hook_chain_bin="$scratch/faulty_bin" --test_sharding_strategy=disabled \
     --test_timeout=5 --test_env=VORN_FAULT=check-stall --test_env=TESTRUN_THREADS=7; then
  fail "bazel test passed while the tools hung"
fi
grep -q '//:hook_chain *TIMEOUT' "$scratch/bazel.out" || { cat "$scratch/bazel.out"; fail "bazel did not report TIMEOUT"; }
interrupted=$(xmllint --xpath '//testcase[failure[starts-with(@message, "interrupted by SIGTERM after")]]/@name' \
  "$logs/hook_chain/test.xml" 2>/dev/null | sed 's/ name="\([^"]*\)"/\1\n/g' | sed '/^$/d' | sort || true)
[[ "$interrupted" == "$(grep -v hook_idle <<<"$cases")" ]] ||
  fail "test.xml after the timeout names as interrupted:"$'\n'"$interrupted"$'\n'"$(cat "$logs/hook_chain/test.xml")"
echo "bazel steps took $((SECONDS - started)) s"
