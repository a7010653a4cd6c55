#!/usr/bin/env bash
# The suite under the engines that run it at scale, each the real thing:
#   - CTest: one test per case (`ctest -N` names the seven cases), run as
#     separate processes with `ctest -j`, a JUnit report from
#     `--output-junit`, the whole-suite test, and with the fault tool exactly
#     the cases the suite itself reports as failing fail;
#   - install: one build installed into two prefixes, staged with DESTDIR
#     and moved, each copy running the vorn beside it; a project that finds
#     the installed package and registers its cases with
#     hook_chain_discover_tests; a suite of its own built on the installed
#     runner under CTest; the package version check; only the public
#     headers and libraries named after the project installed;
#   - configure: VORN_EXE in folders named with `#`, `;` and `"`;
#   - the XML output file read by junit2json (from the npm registry, pinned
#     by selftests/engines/junit_consumer) as a dashboard reads it: each
#     failure's message and text, ignored cases and those a SIGTERM left
#     unstarted as skipped, times without float noise;
#   - Bazel (Debian's bazel-bootstrap, offline): the workspace in
#     bazel/workspace with three shards PASSED and each case in exactly one
#     shard's test.xml, --test_filter, the suite built against the fault tool
#     FAILED with the failure text in test.log, a run killed half-way
#     reported as a premature exit, and a run that hangs until
#     --test_timeout whose test.xml names the cases the timeout cut short;
#   - the result files Bazel names at symbolic links: the suite writes
#     through them and the links stay.
# A difference fails its check and the script goes on (scripts/lib/checks.sh);
# a check that needs an earlier one to have passed is skipped, and the script
# ends with status 1 naming how many checks failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/ensure-deps.sh engines
jobs=$(nproc)

echo "=== engines: build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target hook_chain hook_chain_faulty vorn faulty_vorn
bin=$root/build/default/bin

source scripts/lib/checks.sh

scratch=$(mktemp -d)
bazel_output_base=$root/build/bazel-output
# The install build's stand-in while it is moved away (see install_checks).
moved_vorn=
put_back_vorn() {
  [[ -z "$moved_vorn" ]] || mv "$moved_vorn.away" "$moved_vorn"
  moved_vorn=
}
# Set while the install build is configured for a stand-in in $scratch.
tool_path_configured=
cleanup() {
  note_early_stop engines
  # A step that stops the script half-way leaves the install build as it was.
  put_back_vorn || true
  if [[ -n "$tool_path_configured" ]]; then cmake -S . -B build/install -DVORN_EXE= >/dev/null 2>&1 || true; fi
  if [[ -d "$bazel_output_base" ]]; then
    (cd "$root/bazel/workspace" && bazel --output_base="$bazel_output_base" shutdown) >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The case names as the suite lists them, sorted.
case_names() { "$bin/hook_chain" --list | sed -n 's/: test$//p' | sort; }
cases=$(case_names)
if [[ $(wc -l <<<"$cases") -ne 7 ]]; then
  fail "expected seven cases, the suite lists: $cases"
  skip "every other check: each compares with the suite's list of cases"
  check_summary engines
fi

# The cases a suite run reports as failed, sorted.
failed_in_run() { sed -n 's/^test \(.*\) \.\.\. FAILED$/\1/p' | sort; }

# ---- CTest -------------------------------------------------------------------
echo "=== ctest: one test per case"
listed=$(ctest --test-dir build/default -N -L '^hook_chain_case$' | sed -n 's/^ *Test *#[0-9]*: hook_chain\.//p' | sort)
[[ "$listed" == "$cases" ]] || fail "ctest -N shows other tests than the suite's cases:"$'\n'"$listed"
if ctest --test-dir build/default -L '^hook_chain_case$' -j "$jobs" --output-on-failure \
  --output-junit "$scratch/ctest.xml" >"$scratch/ctest.out"; then
  junit_names=$(xmllint --xpath '//testcase[@status="run"]/@name' "$scratch/ctest.xml" |
    sed 's/ name="hook_chain\.\([^"]*\)"/\1\n/g' | sed '/^$/d' | sort || true)
  [[ "$junit_names" == "$cases" ]] || fail "ctest --output-junit does not show the seven cases run:"$'\n'"$junit_names"
else
  cat "$scratch/ctest.out"
  fail "the per-case tests failed"
  skip "ctest --output-junit: the per-case tests did not pass"
fi

echo "=== ctest: ignored cases become disabled tests"
demo=$root/build/default/selftests/runner/runner_demo
demo_built=yes
cmake --build --preset default -j "$jobs" --target runner_demo >"$scratch/demo.out" 2>&1 ||
  { cat "$scratch/demo.out"; fail "building runner_demo failed"; demo_built=; }
if [[ -z "$demo_built" ]]; then
  skip "the demo's cases under ctest: runner_demo was not built"
elif ! cmake -S selftests/engines/demo_cases -B "$scratch/demo_cases" -DDEMO="$demo" -DMODULE_DIR="$root/cmake" \
    >"$scratch/demo.out" 2>&1; then
  cat "$scratch/demo.out"
  fail "configuring the demo's cases failed"
else
  disabled=$(ctest --test-dir "$scratch/demo_cases" -N | sed -n 's/^ *Test *#[0-9]*: \(.*\) (Disabled)$/\1/p')
  [[ "$disabled" == $'demo_ignored_case\ndemo_ignored_with_message' ]] || fail "disabled demo tests:"$'\n'"$disabled"
  ctest --test-dir "$scratch/demo_cases" -R '^demo_(passes|ignored)' >/dev/null || fail "the demo's passing cases failed under ctest"
  if ctest --test-dir "$scratch/demo_cases" -R '^demo_fails_plain_check$' >/dev/null 2>&1; then fail "a failing demo case passed under ctest"; fi
fi

echo "=== ctest: the whole suite as one test"
ctest --test-dir build/default -L '^hook_chain_suite$' --output-on-failure >/dev/null ||
  fail "the whole-suite test failed"

echo "=== ctest: with the fault tool, exactly the broken cases fail"
fault=idle-exit-3
expected_failed=$(VORN_FAULT=$fault "$bin/hook_chain_faulty" --test-threads 1 | failed_in_run || true)
# Set when the suite's own report under the fault is the one the engines' are compared with.
fault_known=yes
if [[ $(wc -l <<<"$expected_failed") -ne 3 ]]; then
  fail "the suite itself should fail three cases under $fault: $expected_failed"
  fault_known=
fi
if VORN_FAULT=$fault ctest --test-dir build/default -L '^hook_chain_faulty_case$' -j "$jobs" >"$scratch/ctest-faulty.out" 2>&1; then
  fail "ctest passed with the fault tool"
elif [[ -z "$fault_known" ]]; then
  skip "the cases ctest failed: the suite's own report under $fault is not known"
else
  ctest_failed=$(sed -n 's/^[[:space:]]*[0-9]* - hook_chain_faulty\.\([^ ]*\) (Failed)$/\1/p' "$scratch/ctest-faulty.out" | sort)
  [[ "$ctest_failed" == "$expected_failed" ]] ||
    fail "ctest failed other cases than the suite reports:"$'\n'"$ctest_failed"$'\n'"expected:"$'\n'"$expected_failed"
fi

# ---- install -----------------------------------------------------------------
# install_checks: the suite and the stand-in alone (no self-tests) built once
# and installed into two prefixes, staged with DESTDIR, and moved: each copy
# runs the vorn that lies beside it. The package's version is checked, its
# module registers the installed suite's cases, and a suite of its own built
# on the installed runner runs under CTest. Sets `installed` once there is an
# installed package to check.
installed=
install_checks() {
  echo "=== install: one build, two prefixes, DESTDIR, a moved tree"
  local build=build/install copy
  if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHOOK_CHAIN_WERROR=ON \
           -DHOOK_CHAIN_BUILD_SELFTESTS=OFF -DVORN_EXE= -DCMAKE_INSTALL_PREFIX="$scratch/prefix" &&
         cmake --build "$build" -j "$jobs" &&
         cmake --install "$build" &&
         cmake --install "$build" --prefix "$scratch/second" &&
         DESTDIR="$scratch/stage" cmake --install "$build" --prefix /opt/hook_chain; } >"$scratch/install.out" 2>&1; then
    cat "$scratch/install.out"
    fail "building and installing $build failed"
    return 0
  fi
  installed=yes
  for file in bin/hook_chain bin/vorn lib/cmake/hook_chain/hook_chainConfig.cmake \
              lib/cmake/hook_chain/hook_chainConfigVersion.cmake lib/cmake/hook_chain/HookChainDiscoverTests.cmake \
              lib/libhook_chain_runner.a include/hook_chain/runner/run/runner.hpp; do
    [[ -e "$scratch/prefix/$file" ]] || fail "cmake --install did not write $file"
  done
  for file in lib/librunner.a lib/libplatform.a include/hook_chain/platform/child_process.hpp \
              include/hook_chain/runner/run/siphash.hpp include/hook_chain/platform/windows; do
    [[ ! -e "$scratch/prefix/$file" ]] || fail "cmake --install wrote $file, which is not ours to share"
  done
  mv "$scratch/second" "$scratch/moved"
  # Neither the build tree's stand-in nor another copy's may be what runs.
  moved_vorn=$build/bin/vorn
  mv "$moved_vorn" "$moved_vorn.away"
  local results=()
  for copy in "$scratch/prefix" "$scratch/moved" "$scratch/stage/opt/hook_chain"; do
    if (cd "$scratch" && "$copy/bin/hook_chain" >"$scratch/installed.out" 2>&1) &&
      grep -q '^test result: ok. 7 passed; 0 failed' "$scratch/installed.out"; then
      results+=("ok")
    else
      results+=("$copy: $(cat "$scratch/installed.out")")
    fi
  done
  rm "$scratch/moved/bin/vorn"
  local missing_status=0
  "$scratch/moved/bin/hook_chain" --exact hook_idle_sets_idle_ready >"$scratch/missing.out" 2>&1 || missing_status=$?
  put_back_vorn
  for result in "${results[@]}"; do [[ "$result" == ok ]] || fail "an installed hook_chain failed: $result"; done
  [[ $missing_status == 101 ]] && grep -q "failed to spawn hook-idle" "$scratch/missing.out" ||
    fail "an installed hook_chain without its vorn beside it did not fail at the first launch"

  echo "=== install: a project that uses the installed package"
  local consumer_listed
  if ! cmake -S selftests/engines/installed_package -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/prefix" \
      >"$scratch/consumer.out" 2>&1; then
    cat "$scratch/consumer.out"
    fail "configuring the project that uses the installed package failed"
  else
    consumer_listed=$(ctest --test-dir "$scratch/consumer" -N | sed -n 's/^ *Test *#[0-9]*: installed\.//p' | sort)
    [[ "$consumer_listed" == "$cases" ]] || fail "the installed package's module registered:"$'\n'"$consumer_listed"
    ctest --test-dir "$scratch/consumer" -j "$jobs" --output-on-failure >/dev/null || fail "the installed suite's per-case tests failed"
  fi

  echo "=== install: a suite of its own on the installed runner, and the package version"
  local two_cases
  if ! { cmake -S selftests/engines/runner_consumer -B "$scratch/runner_consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DCMAKE_PREFIX_PATH="$scratch/prefix" && cmake --build "$scratch/runner_consumer"; } >"$scratch/two_cases.out" 2>&1; then
    cat "$scratch/two_cases.out"
    fail "building a suite on the installed runner failed"
  else
    two_cases=$(ctest --test-dir "$scratch/runner_consumer" -N | sed -n 's/^ *Test *#[0-9]*: //p')
    [[ "$two_cases" == $'consumer.adds_up\nconsumer.left_for_later (Disabled)' ]] ||
      fail "the suite on the installed runner registered:"$'\n'"$two_cases"
    if ctest --test-dir "$scratch/runner_consumer" --output-on-failure >"$scratch/two_cases.out"; then
      grep -q '100% tests passed, 0 tests failed out of 1' "$scratch/two_cases.out" ||
        fail "the suite on the installed runner ran other than its one enabled case"
    else
      cat "$scratch/two_cases.out"
      fail "the suite on the installed runner failed under ctest"
    fi
  fi
  local wanted
  for wanted in 0.2 1.0; do
    if cmake -S selftests/engines/runner_consumer -B "$scratch/wrong_version" -DHOOK_CHAIN_WANTED_VERSION=$wanted \
        -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null 2>&1; then
      fail "find_package(hook_chain $wanted) accepted version 0.1"
    fi
    rm -rf "$scratch/wrong_version"
  done
}

# tool_path_checks: VORN_EXE in folders named with `#`, `;` and `"` is
# configured, compiled and run (the suite passes against a copy of the
# stand-in there). Reuses the install build, then gives it back its stand-in.
tool_path_checks() {
  echo "=== configure: tool paths holding #, ; and \""
  local build=build/install folder
  for folder in 'C#' 'semi;colon' 'say "hi"'; do
    mkdir -p "$scratch/tools/$folder"
    cp "$build/bin/vorn" "$scratch/tools/$folder/vorn"
    tool_path_configured=yes
    if ! cmake -S . -B "$build" -DVORN_EXE="$scratch/tools/$folder/vorn" >/dev/null; then
      fail "configuring with VORN_EXE in a folder named $folder failed"
    elif ! cmake --build "$build" --target hook_chain >/dev/null; then
      fail "building with VORN_EXE in a folder named $folder failed"
    elif ! (cd "$scratch" && "$root/$build/bin/hook_chain" --test-threads 2 >"$scratch/tool_path.out" 2>&1); then
      cat "$scratch/tool_path.out"
      fail "the suite built against the tool in $folder failed"
    fi
  done
  cmake -S . -B "$build" -DVORN_EXE= >/dev/null
  tool_path_configured=
}

install_checks
if [[ -n "$installed" ]]; then
  tool_path_checks
else
  skip "the installed package's checks and the tool paths: nothing was installed"
fi

# ---- result files at symbolic links ------------------------------------------
# How each kind of path is written (links, devices, FIFOs) is the self-tests'
# (selftests/platform/result_file_test.cpp); what is left is the whole suite
# started with both files at dangling links: the check before the run lets
# them through, the XML document lands at the target, and the premature-exit
# file made there goes again after a normal end.
echo "=== result files: symbolic links"
results=$scratch/results
mkdir -m 700 "$results"
ln -s target.xml "$results/link.xml"
ln -s premature "$results/premature-link"
if XML_OUTPUT_FILE=$results/link.xml TEST_PREMATURE_EXIT_FILE=$results/premature-link "$bin/hook_chain" >/dev/null; then
  [[ -L "$results/link.xml" && -L "$results/premature-link" ]] || fail "a link at a result path did not stay a link"
  grep -q '<testsuite ' "$results/target.xml" || fail "the XML output file's link target was not written"
  [[ ! -e "$results/premature" ]] || fail "the premature-exit file behind a link was left after a normal end"
else
  fail "the suite failed with its result files at symbolic links"
fi

# ---- the XML output file, as a dashboard reads it ------------------------------
echo "=== XML output file: read by junit2json"
# junit2json from the npm registry, at the versions the committed lock file
# pins, installed into the build folder without running package scripts.
consumer=$root/build/junit_consumer
mkdir -p "$consumer"
cp selftests/engines/junit_consumer/package.json selftests/engines/junit_consumer/package-lock.json "$consumer/"
junit2json_installed=yes
(cd "$consumer" && npm ci --ignore-scripts --no-audit --no-fund >"$scratch/npm.out" 2>&1) ||
  { cat "$scratch/npm.out"; fail "npm ci of junit2json failed"; junit2json_installed=; }
# The document as the JSON a dashboard gets from it.
dashboard_json() { node "$consumer/node_modules/junit2json/dist/esm/cli.js" "$1"; }
# Reads $1.xml into $1.json; fails the check named $2 when junit2json cannot.
read_as_dashboard() {
  dashboard_json "$1.xml" >"$1.json" 2>"$1.err" && return 0
  cat "$1.err"
  fail "$2: junit2json could not read the XML output file"
  return 1
}
# Times are plain decimals with at most six places (no float noise).
times_are_plain() { ! grep -o 'time="[^"]*"' "$1" | grep -Evq '^time="[0-9]+(\.[0-9]{1,6})?"$'; }

junit2json_checks() {
  # Each failure shows its message (a line of its text) and the whole failure
  # record as its text.
  VORN_FAULT=$fault XML_OUTPUT_FILE=$scratch/faulty.xml "$bin/hook_chain_faulty" --test-threads 1 >/dev/null || true
  if [[ -z "$fault_known" ]]; then
    skip "junit2json on a failing run: the suite's own report under $fault is not known"
  elif read_as_dashboard "$scratch/faulty" "a failing run"; then
    shown=$(jq -r '.testsuite[].testcase[] | select(.failure) | .name' "$scratch/faulty.json" | sort)
    [[ "$shown" == "$expected_failed" ]] || fail "junit2json shows as failed:"$'\n'"$shown"
    jq -e 'all(.testsuite[].testcase[].failure[]?; (.message | length > 0) and (.inner | startswith("thread \u0027"))
             and (.inner | contains("panicked at")) and (. as $f | $f.inner | contains($f.message)))' \
      "$scratch/faulty.json" >/dev/null || fail "a failure lacks its message or text:"$'\n'"$(cat "$scratch/faulty.json")"
    times_are_plain "$scratch/faulty.xml" || fail "times with float noise:"$'\n'"$(grep -o 'time="[^"]*"' "$scratch/faulty.xml")"
  fi

  # Ignored cases are listed as skipped, with their ignore message.
  if [[ -z "$demo_built" ]]; then
    skip "junit2json on ignored cases: runner_demo was not built"
  elif ! XML_OUTPUT_FILE=$scratch/ignored.xml "$demo" passes ignored >/dev/null; then
    fail "the demo's passing and ignored cases failed"
  elif read_as_dashboard "$scratch/ignored" "ignored cases"; then
    shown=$(jq -r '.testsuite[] | "\(.tests) \(.skipped)", (.testcase[] | select(.skipped) | "\(.name): \(.skipped[0].message)")' \
      "$scratch/ignored.json")
    [[ "$shown" == $'4 2\nignored_case: null\nignored_with_message: not today' ]] ||
      fail "junit2json shows of the ignored cases:"$'\n'"$shown"
  fi

  # A run stopped by SIGTERM: the running case as interrupted, every case not
  # started as skipped, and all seven counted.
  VORN_FAULT=check-stall XML_OUTPUT_FILE=$scratch/stopped.xml TEST_PREMATURE_EXIT_FILE=$scratch/stopped.running \
    "$bin/hook_chain_faulty" --test-threads 1 >/dev/null 2>&1 &
  local suite=$!
  while [[ ! -e "$scratch/stopped.running" ]] && kill -0 $suite 2>/dev/null; do sleep 0.1; done
  sleep 1
  kill -TERM $suite 2>/dev/null || true
  local stopped_status=0
  wait $suite || stopped_status=$?
  if [[ $stopped_status != 143 ]]; then
    fail "the stopped run ended with status $stopped_status"
  elif read_as_dashboard "$scratch/stopped" "a run stopped by SIGTERM"; then
    shown=$(jq -r '.testsuite[] | "\(.tests) \(.failures) \(.skipped)",
                    (.testcase[] | "\(.name): \((.failure // .skipped)[0].message | sub("[0-9.]+s$"; "Ts"))")' \
      "$scratch/stopped.json")
    local expected_stopped name
    expected_stopped="7 1 6"$'\n'"$(head -1 <<<"$cases"): interrupted by SIGTERM after Ts"
    while read -r name; do expected_stopped+=$'\n'"$name: not started: the run was stopped by SIGTERM"; done < <(tail -n +2 <<<"$cases")
    [[ "$shown" == "$expected_stopped" ]] || fail "junit2json shows of the stopped run:"$'\n'"$shown"
  fi
}

if [[ -n "$junit2json_installed" ]]; then
  junit2json_checks
else
  skip "the XML output file read by junit2json: junit2json was not installed"
fi

# ---- Bazel -------------------------------------------------------------------
# The workspace names the offline stand-ins for the repositories Bazel would
# download itself (bazel/workspace/WORKSPACE), so none is given here.
bazel_flags=(--symlink_prefix=/ --nocache_test_results --color=no --curses=no)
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
bazel_status=0
bazel_test || bazel_status=$?
# Every later step reads what Bazel leaves in this folder.
logs=$(testlogs || true)
if [[ $bazel_status != 0 ]]; then
  cat "$scratch/bazel.out"
  fail "bazel test failed"
elif ! grep -q '//:hook_chain *PASSED' "$scratch/bazel.out"; then
  cat "$scratch/bazel.out"
  fail "bazel did not report PASSED"
elif [[ -z "$logs" ]]; then
  fail "bazel info did not name the test logs folder"
else
  for shard in 1 2 3; do
    [[ -s "$logs/hook_chain/shard_${shard}_of_3/test.xml" ]] || fail "shard $shard of 3 left no test.xml"
  done
  [[ "$(shard_case_names "$logs")" == "$cases" ]] ||
    fail "the shards' test.xml files do not hold each case exactly once:"$'\n'"$(shard_case_names "$logs")"
  if grep -l '<failure' "$logs"/hook_chain/shard_*_of_3/test.xml; then fail "a shard's test.xml shows a failure"; fi
  for shard in 1 2 3; do
    [[ ! -e "$logs/hook_chain/shard_${shard}_of_3/test.exited_prematurely" ]] || fail "shard $shard is reported as a premature exit"
  done
fi

# The Bazel steps after the first, each reading the test logs folder.
bazel_checks() {
  echo "=== bazel: --test_filter"
  if bazel_test --test_filter=hook_idle; then
    [[ "$(shard_case_names "$logs")" == "$(grep hook_idle <<<"$cases")" ]] ||
      fail "--test_filter=hook_idle ran:"$'\n'"$(shard_case_names "$logs")"
  else
    cat "$scratch/bazel.out"
    fail "bazel test --test_filter failed"
  fi

  echo "=== bazel: the suite built against the fault tool"
  bin_repository "$scratch/faulty_bin" "$bin/hook_chain_faulty"
  if bazel_test --override_repository=hook_chain_bin="$scratch/faulty_bin" --test_env=VORN_FAULT=$fault; then
    fail "bazel test passed with the fault tool"
  elif ! grep -q '//:hook_chain *FAILED' "$scratch/bazel.out"; then
    cat "$scratch/bazel.out"
    fail "bazel did not report FAILED"
  else
    if [[ -z "$fault_known" ]]; then
      skip "the cases bazel's test.xml files fail: the suite's own report under $fault is not known"
    else
      local bazel_failed
      bazel_failed=$(for file in "$logs"/hook_chain/shard_*_of_3/test.xml; do
        xmllint --xpath '//testcase[failure]/@name' "$file" 2>/dev/null | sed 's/ name="\([^"]*\)"/\1\n/g' | sed '/^$/d' || true
      done | sort)
      [[ "$bazel_failed" == "$expected_failed" ]] ||
        fail "bazel's test.xml files show other failures than the suite reports:"$'\n'"$bazel_failed"
    fi
    grep -q 'assertion `left == right` failed' "$logs"/hook_chain/shard_*_of_3/test.log || fail "no shard's test.log carries the failure text"
  fi

  echo "=== bazel: a run killed half-way"
  # A suite that is killed while its cases are still running (the fault keeps
  # every hook-check case busy for five seconds). A killed run leaves its
  # sandbox homes: they go to the test's own temporary folder, which Bazel
  # removes, not to the machine's.
  cat >"$scratch/killed.sh" <<KILLED
#!/bin/sh
TMPDIR="\$TEST_TMPDIR" "$bin/hook_chain_faulty" &
suite=\$!
while [ ! -e "\$TEST_PREMATURE_EXIT_FILE" ] && kill -0 \$suite 2>/dev/null; do sleep 0.1; done
sleep 1
kill -KILL \$suite
wait \$suite
KILLED
  chmod +x "$scratch/killed.sh"
  bin_repository "$scratch/killed_bin" "$scratch/killed.sh"
  if bazel_test --override_repository=hook_chain_bin="$scratch/killed_bin" --test_sharding_strategy=disabled \
       --test_env=VORN_FAULT=check-fail-empty-agent-stall-others; then
    fail "bazel test passed for a killed run"
  elif [[ ! -e "$logs/hook_chain/test.exited_prematurely" ]]; then
    # Bazel keeps the runner's premature-exit file as test.exited_prematurely.
    cat "$scratch/bazel.out"
    fail "bazel did not report the killed run as a premature exit"
  fi

  echo "=== bazel: --test_timeout while the tools hang"
  # Every hook-check hangs, having printed a line; all seven cases start at
  # once, so the five hook-check cases are running when Bazel's SIGTERM comes.
  # The sandbox homes go to a folder of this script's, so that any the run
  # could not remove before Bazel ended it are counted here, not left in the
  # machine's temporary folder.
  local timeout_tmp="$scratch/timeout-tmp" left
  mkdir "$timeout_tmp"
  if bazel_test --override_repository=hook_chain_bin="$scratch/faulty_bin" --test_sharding_strategy=disabled \
       --test_timeout=5 --test_env=VORN_FAULT=check-print-then-stall --test_env=TESTRUN_THREADS=7 \
       --test_env=TMPDIR="$timeout_tmp"; then
    fail "bazel test passed while the tools hung"
    return 0
  fi
  if ! grep -q '//:hook_chain *TIMEOUT' "$scratch/bazel.out"; then
    cat "$scratch/bazel.out"
    fail "bazel did not report TIMEOUT"
    skip "the test.xml, test.log and outputs after the timeout: it was no timeout"
    return 0
  fi
  # Bazel kills what is left of the test once its test wrapper has ended,
  # which may come before the suite has removed every home after the SIGTERM.
  left=$(find "$timeout_tmp" -mindepth 1 -maxdepth 1 | wc -l)
  ((left == 0)) || echo "note: $left sandbox home(s) were left after Bazel's timeout ended the run"
  local interrupted hook_checks
  hook_checks=$(grep -v hook_idle <<<"$cases")
  interrupted=$(xmllint --xpath '//testcase[failure[starts-with(@message, "interrupted by SIGTERM after")]]/@name' \
    "$logs/hook_chain/test.xml" 2>/dev/null | sed 's/ name="\([^"]*\)"/\1\n/g' | sed '/^$/d' | sort || true)
  [[ "$interrupted" == "$hook_checks" ]] ||
    fail "test.xml after the timeout names as interrupted:"$'\n'"$interrupted"$'\n'"$(cat "$logs/hook_chain/test.xml")"
  [[ $(xmllint --xpath 'count(//testcase)' "$logs/hook_chain/test.xml") == 7 ]] ||
    fail "test.xml after the timeout does not list all seven cases:"$'\n'"$(cat "$logs/hook_chain/test.xml")"
  # test.log names the same cases, each with how long it ran.
  local logged
  logged=$(sed -n 's/^interrupted: \([a-z_]*\) after [0-9]*\.[0-9][0-9][0-9]s$/\1/p' "$logs/hook_chain/test.log" | sort || true)
  [[ "$logged" == "$hook_checks" ]] ||
    fail "test.log after the timeout names as interrupted:"$'\n'"$logged"$'\n'"$(cat "$logs/hook_chain/test.log")"
  # Bazel packs TEST_UNDECLARED_OUTPUTS_DIR into outputs.zip: one transcript
  # per interrupted case, with the hook-check still running and what it printed.
  local outputs_zip="$logs/hook_chain/test.outputs/outputs.zip" transcripts name transcript
  transcripts=$(unzip -Z1 "$outputs_zip" 2>/dev/null | sed -n 's/\.transcript\.txt$//p' | sort || true)
  [[ "$transcripts" == "$hook_checks" ]] ||
    fail "the undeclared outputs after the timeout hold transcripts of:"$'\n'"$transcripts"
  for name in $transcripts; do
    transcript=$(unzip -p "$outputs_zip" "$name.transcript.txt" || true)
    grep -qx 'ended: not by itself: still running when the run was stopped, and ended by the stop' <<<"$transcript" &&
      grep -qx '  | printed before the stall' <<<"$transcript" ||
      fail "the transcript of $name does not show the hook-check still running and what it printed:"$'\n'"$transcript"
  done
}

if [[ -n "$logs" ]]; then
  bazel_checks
else
  skip "the other bazel steps: bazel info did not name the test logs folder"
fi
echo "bazel steps took $((SECONDS - started)) s"

check_summary engines
