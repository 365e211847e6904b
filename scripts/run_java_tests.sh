#!/usr/bin/env bash
# Compiles the Java classes (the app's at Java 8) and their JUnit tests and runs them in a real
# JVM with -Xcheck:jni against the built library. Fails when a test fails or the JVM prints a JNI warning.
# Usage: run_java_tests.sh LIBDIR OUTDIR JUNIT_STANDALONE_JAR [SANITIZE=ON|OFF] [FAILING_NEW.so]
# With FAILING_NEW.so (tests/jni/preload/large_new_fails.cpp) only the tests tagged
# "outOfMemory" run, in a JVM where every operator new above 16 MB fails; without it they are
# left out. The build gives it only where it can work (not beside the sanitizers, whose own
# operator new comes first).
set -euo pipefail
libdir="$1"; out="$2"; junit="$3"; sanitize="${4:-OFF}"; failing_new="${5:-}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rm -rf "$out"; mkdir -p "$out/classes"
mapfile -t sources < <(find "$root/java" -path "$root/java/soak" -prune -o -name '*.java' -print | sort)
# The app's classes first at the app's language level (Java 8, as Android compiles them), so that
# newer syntax in them fails here; the tests may use newer Java.
mkdir -p "$out/java8"
javac -nowarn -Xlint:-options --release 8 -d "$out/java8" "$root"/java/jp/quindar/belsin/tavrelUtil/*.java
javac -nowarn -d "$out/classes" -cp "$junit" "${sources[@]}"

log="$out/native.log"
: > "$log"
export TAVREL_LOG="$log"
preload=()
if [ "$sanitize" = ON ]; then
  # The JVM is not instrumented: load the sanitizer runtimes first and let the JVM keep its own
  # signal handling (it uses SIGSEGV internally). Leak checking is left to the C++ suites.
  asan="$(gcc -print-file-name=libasan.so)"; ubsan="$(gcc -print-file-name=libubsan.so)"
  preload=(env "LD_PRELOAD=$asan:$ubsan" "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:use_sigaltstack=0")
fi
# Larger than any allocation of the JVM itself through operator new, smaller than the scratch
# of an 8000 x 8000 frame.
fail_new_above=$((16 << 20))
select=(--exclude-tag outOfMemory)
jvm=()
if [ -n "$failing_new" ]; then
  [ "$sanitize" = ON ] && { echo "run_java_tests: the failing operator new cannot run beside the sanitizers" >&2; exit 1; }
  [ -f "$failing_new" ] || { echo "run_java_tests: $failing_new is missing" >&2; exit 1; }
  select=(--include-tag outOfMemory)
  preload=(env "LD_PRELOAD=$failing_new" "TAVREL_FAIL_NEW_ABOVE=$fail_new_above")
  jvm=(-Xmx2g)  # an 8000 x 8000 frame and its preview, twice
fi
set +e
"${preload[@]}" java -Xcheck:jni "${jvm[@]}" -Djava.library.path="$libdir" -Dtavrel.log="$log" \
  -jar "$junit" --class-path "$out/classes" --scan-class-path --disable-banner --details=summary \
  "${select[@]}" --fail-if-no-tests > "$out/java.out" 2>&1
status=$?
set -e
cat "$out/java.out"
if grep -qE 'WARNING in native method|FATAL ERROR in native method|JNI local refs|^WARNING: JNI' "$out/java.out"; then
  echo "run_java_tests: the JVM printed a JNI warning" >&2
  exit 1
fi
# The launcher exits 0 when a test or a class is skipped or aborted (a failed assumption): a test
# that cannot run fails here.
if grep -qE '^\[ *[1-9][0-9]* (tests|containers) (skipped|aborted) *\]' "$out/java.out"; then
  echo "run_java_tests: tests were skipped or aborted" >&2
  exit 1
fi
exit $status
