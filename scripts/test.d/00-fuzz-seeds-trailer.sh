# Seeds of the package open and trailer targets that earlier long fuzz runs grew: kept in the
# tree without the trailer key (fuzz/unkeyed-seeds/) and keyed here with the key of the build
# under test, taken from its generated settings header. Runs before fuzz.sh (names sort that way).
set -euo pipefail
header="$ROOT/out/build/generated/kr_settings.h"
[ -f "$header" ] || { echo "no $header; run the normal build first" >&2; exit 1; }
for target in "$ROOT"/fuzz/unkeyed-seeds/*/; do
  name=$(basename "$target")
  python3 "$ROOT/scripts/test.d/trailer_key.py" "$header" "$target" "$ROOT/out/build-fuzz/seeds/$name"
done
echo "trailer seeds keyed in $ROOT/out/build-fuzz/seeds"
