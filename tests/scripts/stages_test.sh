#!/usr/bin/env bash
# The stage functions of scripts/test.sh count what each kind of stage ran:
# CTest's JUnit report, a console's count, one command. Each case runs in a
# subshell of its own with fresh totals and checks the totals and whether
# the run was marked broken. Usage: stages_test.sh REPOSITORY_ROOT
set -uo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bad=0

# expect NAME "PASSED FAILED SKIPPED BROKEN" COMMAND...: runs COMMAND (a
# stage function with its arguments) with fresh totals.
expect() {
  local name=$1 want=$2
  shift 2
  local got
  got=$(
    cd "$root" && source scripts/stages.sh && "$@" >"$work/$name.log" 2>&1
    echo "$passed $failed $skipped $broken"
  )
  if [ "$got" != "$want" ]; then
    echo "FAIL $name: got \"$got\", want \"$want\" (passed failed skipped broken); its output:"
    cat "$work/$name.log"
    bad=1
  else
    echo "ok   $name"
  fi
}

# A console that prints the given text and ends with the given status.
console() { printf '%b' "$1"; return "$2"; }

# A CTest folder of its own: tests that pass, fail, skip and are disabled.
mixed=$work/mixed
mkdir -p "$mixed"
cat >"$mixed/CTestTestfile.cmake" <<'CTEST'
add_test(passes "/bin/true")
add_test(alsoPasses "/bin/sh" "-c" "exit 0")
add_test(fails "/bin/false")
add_test(skips "/bin/sh" "-c" "exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(disabled "/bin/true")
set_tests_properties(disabled PROPERTIES DISABLED TRUE)
CTEST
clean=$work/clean
mkdir -p "$clean"
printf 'add_test(passes "/bin/true")\n' >"$clean/CTestTestfile.cmake"
empty=$work/empty
mkdir -p "$empty"
: >"$empty/CTestTestfile.cmake"

expect ctest-mixed "2 1 2 1" stage_ctest mixed "$mixed"
expect ctest-clean "1 0 0 0" stage_ctest clean "$clean"
expect ctest-filtered "1 0 0 0" stage_ctest filtered "$mixed" -R '^alsoPasses$'
expect ctest-nothing "0 0 0 1" stage_ctest nothing "$empty"
expect ctest-no-folder "0 0 0 1" stage_ctest nowhere "$work/none"

expect console-counts "5 1 2 1" stage_console vm console \
  'booting\nbinder-vm (x86_64): 5 passed, 1 failed, 2 skipped\n' 1
expect console-counts-crlf "7 0 0 0" stage_console vm console \
  'a 9 passed, 9 failed, 9 skipped line before\r\n7 passed, 0 failed, 0 skipped\r\n' 0
expect console-summary "7 1 2 0" stage_console emu console \
  '90% tests passed, 1 tests failed out of 10\nThe following tests did not run:\n\t3 - a (Skipped)\n\t4 - b (Skipped)\n' 0
expect console-no-count "0 1 0 1" stage_console vm console 'the guest did not boot\n' 0
expect console-status-alone "3 0 0 1" stage_console vm console '3 passed, 0 failed, 0 skipped\n' 2

expect command-passes "1 0 0 0" stage_command one true
expect command-fails "0 1 0 0" stage_command one false
expect command-skips "0 0 1 0" stage_command one sh -c 'exit 77'

# Stages in the background: their totals added at the join, a stage that
# dies before its count is one failure, and each log is printed whole, in
# the order the stages started, whichever ended first.
side_by_side() {
  stage_background guest stage_console vm console '5 passed, 1 failed, 2 skipped\n' 1
  stage_background one stage_command one true
  stage_join
}
dies() { exit 3; }
lost() {
  stage_background lost dies
  stage_join
}
late() { sleep 0.5; echo "late: first"; echo "late: second"; }
early() { echo "early: only"; }
in_order() {
  stage_background late late
  stage_background early early
  stage_join
}
# A join by name leaves the other stages running, to a later join.
by_name() {
  stage_background slow stage_command two sh -c 'sleep 0.5'
  stage_background quick stage_command one false
  stage_join quick
  [ "$failed" -eq 1 ] && [ "$passed" -eq 0 ] || return
  stage_join
}
expect background-counts "6 1 2 1" side_by_side
expect background-join-by-name "1 1 0 0" by_name
expect background-dies "0 1 0 1" lost
expect background-order "0 0 0 0" in_order
order=$(grep -E '^(late|early):' "$work/background-order.log" | tr '\n' ' ')
if [ "$order" != "late: first late: second early: only " ]; then
  echo "FAIL background-order-log: got \"$order\""
  bad=1
else
  echo "ok   background-order-log"
fi

exit $bad
