#!/usr/bin/env bash
# Compiles the Java class and its JUnit tests and runs them in a real JVM with -Xcheck:jni
# against the built library. Fails when a test fails or the JVM prints a JNI warning.
# Usage: run_java_tests.sh LIBDIR OUTDIR JUNIT_STANDALONE_JAR [SANITIZE=ON|OFF]
set -euo pipefail
libdir="$1"; out="$2"; junit="$3"; sanitize="${4:-OFF}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rm -rf "$out"; mkdir -p "$out/classes"
mapfile -t sources < <(find "$root/java" -path "$root/java/soak" -prune -o -name '*.java' -print | sort)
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
set +e
"${preload[@]}" java -Xcheck:jni -Djava.library.path="$libdir" -Dtavrel.log="$log" \
  -jar "$junit" --class-path "$out/classes" --scan-class-path --disable-banner --details=summary \
  --fail-if-no-tests > "$out/java.out" 2>&1
status=$?
set -e
cat "$out/java.out"
if grep -qE 'WARNING in native method|FATAL ERROR in native method|JNI local refs|^WARNING: JNI' "$out/java.out"; then
  echo "run_java_tests: the JVM printed a JNI warning" >&2
  exit 1
fi
exit $status
