#!/bin/sh
# The JNI-check wrapper itself: each case runs it around a stand-in program
# and must see the exit status and the wrapper's own line expected.
wrapper=$(dirname "$0")/run_jni_checked.sh
failures=0

check() {  # check <what> <expected status: 0 or fail> <expected wrapper line or ""> <program output...>
  what=$1 want=$2 line=$3
  shift 3
  out=$(/bin/sh "$wrapper" /bin/sh -c 'for l in "$@"; do echo "$l"; done' stand-in "$@")
  rc=$?
  ok=1
  if [ "$want" = 0 ]; then [ $rc -eq 0 ] || ok=0; else [ $rc -ne 0 ] || ok=0; fi
  if [ -n "$line" ]; then
    printf '%s\n' "$out" | grep -Fx -- "$line" >/dev/null || ok=0
  else
    printf '%s\n' "$out" | grep '^run_jni_checked:' >/dev/null && ok=0
  fi
  if [ $ok = 1 ]; then
    echo "ok: $what"
  else
    echo "FAILED: $what (status $rc)"
    printf '%s\n' "$out" | sed 's/^/  | /'
    failures=$((failures + 1))
  fi
}

on='Picked up JAVA_TOOL_OPTIONS: -Xcheck:jni'
check "a JNI warning is reported" fail "run_jni_checked: the JVM reported a JNI problem" \
  "$on" "WARNING in native method: JNI call made without checking exceptions when required to"
check "a fatal JNI error is reported" fail "run_jni_checked: the JVM reported a JNI problem" \
  "$on" "FATAL ERROR in native method: Bad global or local ref passed to JNI"
check "a run without -Xcheck:jni is reported" fail "run_jni_checked: the JVM did not run with -Xcheck:jni" \
  "[  PASSED  ] 1 test."
check "a clean checked run passes" 0 "" "$on" "[  PASSED  ] 1 test."
[ $failures -eq 0 ]
