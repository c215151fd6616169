# Short fuzz runs under AddressSanitizer: every fuzz target for FUZZ_SECONDS (default 20) each,
# starting from its seed folder when there is one.
set -euo pipefail
dir="$ROOT/out/build-fuzz"
[ -n "$(ls "$ROOT"/fuzz/*.cpp 2>/dev/null)" ] || { echo "no fuzz targets"; exit 0; }
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKR_WERROR=ON -DKR_BUILD_FUZZ=ON -DKR_BUILD_BENCH=OFF -DKR_BUILD_GUI=OFF -DKR_SANITIZE=ON \
  >"$dir.configure.log" 2>&1 \
  || { cat "$dir.configure.log"; exit 1; }
# Only the fuzz targets and what they link: the tests and programs are built by the other passes.
targets=()
for src in "$ROOT"/fuzz/*.cpp; do targets+=("fuzz_$(basename "$src" .cpp)"); done
cmake --build "$dir" -j "$JOBS" --target "${targets[@]}"
seconds=${FUZZ_SECONDS:-20}
# One target per core at a time: each run is one process, so on a small machine the targets
# would otherwise take turns on a single core.
fuzz_one() {
  local target=$1 name corpus
  name=$(basename "$target")
  name=${name#fuzz_}
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  local seeds=()
  [ -d "$ROOT/fuzz/seeds/$name" ] && seeds+=("$ROOT/fuzz/seeds/$name")
  [ -d "$dir/seeds/$name" ] && seeds+=("$dir/seeds/$name")
  echo "fuzz $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" "${seeds[@]}" >"$dir/$name.log" 2>&1 \
    || { echo "fuzz $name failed:"; tail -50 "$dir/$name.log"; return 1; }
}
export -f fuzz_one
export dir seconds ROOT
# At most four at once: each may take up to libFuzzer's 2 GiB memory limit.
parallel=$((JOBS < 4 ? JOBS : 4))
printf '%s\0' "$dir"/fuzz/fuzz_* | xargs -0 -n 1 -P "$parallel" bash -c 'fuzz_one "$1"' _
