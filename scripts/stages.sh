# The stage functions of scripts/test.sh, one per kind of stage: each runs
# its stage, prints one line of its own counts and adds them to the totals
# passed, failed and skipped; broken is set when a stage fails in a way its
# counts do not show. Sourced from the repository's root. JOBS is the number
# of parallel jobs of the builds (default: the cores this process may use,
# as nproc counts them under taskset) and of the CTest stages (default: as
# many, and at least 6, as a test mostly waits on the programs it started).
jobs=${JOBS:-$(nproc)}
test_jobs=${JOBS:-$((jobs > 6 ? jobs : 6))}

passed=0
failed=0
skipped=0
broken=0
# The names of the failed tests, a line each as "STAGE: NAME", kept in one
# file that the background stages share, and printed by failures_list at the
# end of a run, so that its last lines say what failed.
failures_file=$(mktemp)

# note_failures STAGE: each line of the input as one failure of STAGE.
note_failures() {
  sed "s|^|$1: |" >>"$failures_file"
}

# failures_list: the failures noted in this run, then removes their file.
failures_list() {
  [ -s "$failures_file" ] && sed 's/^/test: failed: /' "$failures_file"
  rm -f "$failures_file"
}

# stage_time STAGE START: the stage's wall time since START (a value of
# SECONDS), one line, so that a run shows where its time goes.
stage_time() {
  echo "stage $1: $((SECONDS - $2)) s"
}

# count STAGE PASSED FAILED SKIPPED
count() {
  echo "test: $1: $2 passed, $3 failed, $4 skipped"
  passed=$((passed + $2))
  failed=$((failed + $3))
  skipped=$((skipped + $4))
}

# The value of attribute $2 of the <testsuite> element in JUnit file $1.
junit_attribute() {
  tr '\n' ' ' <"$1" | grep -o '<testsuite [^>]*>' | head -1 |
    sed -nE "s/.*[[:space:]]$2=\"([0-9]+)\".*/\1/p"
}

# stage_ctest STAGE BUILD_DIR [CTEST_ARGS...]: the tests of a build folder
# under CTest, counted from its JUnit report.
stage_ctest() {
  local stage=$1 dir=$2
  shift 2
  local report status=0 start=$SECONDS
  report=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j"$test_jobs" --output-junit "$report" "$@" ||
    status=$?
  local total bad skip disabled
  total=$(junit_attribute "$report" tests || true)
  bad=$(junit_attribute "$report" failures || true)
  skip=$(junit_attribute "$report" skipped || true)
  disabled=$(junit_attribute "$report" disabled || true)
  grep -o '<testcase name="[^"]*"[^>]* status="fail"' "$report" |
    sed -E 's/<testcase name="([^"]*)".*/\1/; s/&quot;/"/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g' |
    note_failures "$stage" || true
  rm -f "$report"
  stage_time "$stage" "$start"
  if [ -z "$total" ] || [ "$total" -eq 0 ]; then
    echo "test: $stage: ctest ran no test" >&2
    broken=1
    return
  fi
  skip=$((${skip:-0} + ${disabled:-0}))
  count "$stage" $((total - bad - skip)) "$bad" "$skip"
  # A status of its own (no test executable, a crash of ctest) breaks the run
  # even when the report looks clean.
  [ "$status" -eq 0 ] || broken=1
}

# stage_console STAGE COMMAND...: a command that runs tests elsewhere (a
# virtual machine, an emulator) and prints their count on its console,
# either as a line "N passed, N failed, N skipped" or as CTest's summary
# "N% tests passed, F tests failed out of T" (with one line ending in
# "(Skipped)" per skipped test). Output without a count is one failure.
stage_console() {
  local stage=$1
  shift
  local log status=0 start=$SECONDS
  log=$(mktemp)
  "$@" 2>&1 | tee "$log" || status=$?
  stage_time "$stage" "$start"
  local counts summary
  counts=$(tr -d '\r' <"$log" | grep -Eo '[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' | tail -1 || true)
  summary=$(grep -Eo '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
  # CTest's and the guest's lines of a failed test, and the fuzz runs'.
  tr -d '\r' <"$log" | grep -E '\*\*\*(Failed|Timeout|Exception|Not Run)|^fuzz: .* FAILED' | note_failures "$stage" || true
  local good bad skip total
  if [ -n "$counts" ]; then
    read -r good _ bad _ skip _ <<<"$counts"
  elif [ -n "$summary" ]; then
    read -r bad total < <(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+)/\1 \2/' <<<"$summary")
    skip=$(tr -d '\r' <"$log" | grep -c '(Skipped)$' || true)
    good=$((total - bad - skip))
  else
    echo "test: $stage: no count of tests in its output" >&2
    echo "no count of tests in its output" | note_failures "$stage"
    good=0 bad=1 skip=0
    broken=1
  fi
  rm -f "$log"
  count "$stage" "$good" "$bad" "$skip"
  [ "$status" -eq 0 ] || broken=1
}

# stage_command STAGE COMMAND...: one command counted as one test: passed
# with status 0, skipped with status 77 (the command says why), else failed.
stage_command() {
  local stage=$1
  shift
  local status=0 start=$SECONDS
  "$@" || status=$?
  stage_time "$stage" "$start"
  case $status in
    0) count "$stage" 1 0 0 ;;
    77) count "$stage" 0 0 1 ;;
    *)
      count "$stage" 0 1 0
      echo "status $status" | note_failures "$stage"
      ;;
  esac
}

# stage_build STAGE BUILD_DIR [CMAKE_ARGS...]: configures and builds a folder
# with warnings as errors, as a build for the tests (ZILODEC_TEST_BUILD); a build
# that fails counts as one failed test and the stages that need it are to be
# left out (status 1).
stage_build() {
  local stage=$1 dir=$2
  shift 2
  local start=$SECONDS status=0
  BUILD_DIR=$dir JOBS=$jobs bash scripts/build.sh -DZILODEC_WERROR=ON -DZILODEC_TEST_BUILD=ON "$@" ||
    status=$?
  stage_time "$stage build" "$start"
  [ "$status" -eq 0 ] && return 0
  echo "test: $stage: the build in $dir failed" >&2
  count "$stage build" 0 1 0
  echo "the build in $dir" | note_failures "$stage"
  return 1
}

# stage_background NAME COMMAND...: runs COMMAND (a stage function, or a
# function of stages) in the background with totals of its own, its output
# into a log of its own, so that stages that mostly wait run beside others.
# stage_join [NAME...] waits for the stages so started (those named, else
# all), prints each one's log whole in the order they started and adds its
# totals; a stage that ended without them (a command of it that failed under
# set -e) is one failure.
background=()
stage_background() {
  local name=$1
  shift
  stage_logs=${stage_logs:-$(mktemp -d)}
  (
    passed=0 failed=0 skipped=0 broken=0
    "$@"
    echo "$passed $failed $skipped $broken" >"$stage_logs/$name.counts"
  ) >"$stage_logs/$name.log" 2>&1 &
  background+=("$name $!")
}

stage_join() {
  local entry name pid p f s b left=()
  for entry in "${background[@]}"; do
    read -r name pid <<<"$entry"
    if [ $# -gt 0 ] && ! [[ " $* " == *" $name "* ]]; then
      left+=("$entry")
      continue
    fi
    wait "$pid" || true
    cat "$stage_logs/$name.log"
    if read -r p f s b <"$stage_logs/$name.counts" 2>/dev/null; then
      passed=$((passed + p))
      failed=$((failed + f))
      skipped=$((skipped + s))
      [ "$b" -eq 0 ] || broken=1
    else
      echo "test: $name: the stage ended without its counts" >&2
      count "$name" 0 1 0
      echo "ended without its counts" | note_failures "$name"
      broken=1
    fi
    rm -f "$stage_logs/$name.log" "$stage_logs/$name.counts"
  done
  background=(${left[@]+"${left[@]}"})
  if [ ${#background[@]} -eq 0 ] && [ -n "${stage_logs:-}" ]; then
    rm -rf "$stage_logs"
    stage_logs=
  fi
}
