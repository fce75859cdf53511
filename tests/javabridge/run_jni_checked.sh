#!/bin/sh
# Runs a test program that starts a JVM and fails when the JVM's JNI checks
# (-Xcheck:jni, given through JAVA_TOOL_OPTIONS) reported anything, or when
# the checks were not switched on at all.
out=$(mktemp)
"$@" >"$out" 2>&1
rc=$?
cat "$out"
if grep -E "WARNING in native method|WARNING: JNI local refs|FATAL ERROR in native method" "$out" >/dev/null; then
  echo "run_jni_checked: the JVM reported a JNI problem"
  rc=1
fi
if ! grep -F "Picked up JAVA_TOOL_OPTIONS:" "$out" | grep -F -- "-Xcheck:jni" >/dev/null; then
  echo "run_jni_checked: the JVM did not run with -Xcheck:jni"
  rc=1
fi
rm -f "$out"
exit $rc
