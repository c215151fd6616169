# Short fuzz runs under AddressSanitizer: every fuzz target for FUZZ_SECONDS (default 20) each,
# starting from its seed folder when there is one.
set -euo pipefail
dir="$ROOT/out/build-fuzz"
[ -n "$(ls "$ROOT"/fuzz/*.cpp 2>/dev/null)" ] || { echo "no fuzz targets"; exit 0; }
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKR_BUILD_FUZZ=ON -DKR_BUILD_BENCH=OFF -DKR_BUILD_GUI=OFF -DKR_SANITIZE=ON >"$dir.configure.log" 2>&1 \
  || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$JOBS"
seconds=${FUZZ_SECONDS:-20}
for target in "$dir"/fuzz/fuzz_*; do
  name=$(basename "$target")
  name=${name#fuzz_}
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$ROOT/fuzz/seeds/$name" ] && seeds+=("$ROOT/fuzz/seeds/$name")
  [ -d "$dir/seeds/$name" ] && seeds+=("$dir/seeds/$name")
  echo "fuzz $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" "${seeds[@]}" >"$dir/$name.log" 2>&1 \
    || { tail -50 "$dir/$name.log"; exit 1; }
done
