# The thread, lock and timer tests, and the package opener's deciphering workers, under
# ThreadSanitizer.
set -euo pipefail
dir="$ROOT/out/build-tsan"
cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKR_WERROR=ON -DKR_TSAN=ON \
  -DKR_BUILD_BENCH=OFF >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$JOBS" --target foundation_tests package_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$dir/tests/foundation/foundation_tests" --gtest_brief=1 --gtest_filter='Sync*:WorkerThread*:Timer*'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$dir/tests/package/package_tests" --gtest_brief=1 --gtest_filter='TeaWorkers*'
