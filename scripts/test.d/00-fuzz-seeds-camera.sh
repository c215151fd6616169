# Seeds for the camera blob and voice table fuzz targets, made by the package tool of the normal
# build: blobs of every header form and a voice table (runs before fuzz.sh, which uses them).
set -euo pipefail
cli="$ROOT/out/build/app/cli/veltrix-cli"
[ -x "$cli" ] || { echo "camera seeds: $cli is missing; the normal build runs first"; exit 1; }
seeds="$ROOT/out/build-fuzz/seeds"
mkdir -p "$seeds/camera_blob" "$seeds/voice_table"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cli" camera synth -n 40 --country-records 6 --extra-length 8 --extra-percent 30 -o "$work/records.csv"
for form in versioned1 versioned2 older-plain compact; do
  # The older plain form tells 9-byte records by a record size of 9 or 13 only.
  extra=()
  [ "$form" = older-plain ] && extra=(--extra-length 4)
  "$cli" camera blob "$work/records.csv" --form "$form" "${extra[@]}" --date 2024-05-01 -o "$seeds/camera_blob/$form.bin"
  "$cli" camera blob "$work/records.csv" --form "$form" --long --inline-extras -o "$seeds/camera_blob/$form-long.bin"
done
"$cli" camera blob "$work/records.csv" --form compact20 --extra-length 4 -o "$seeds/camera_blob/compact20.bin"
cat >"$work/voice.json" <<'JSON'
{"date": "2024-05-01", "format": 1, "prompts": [{"id": 3, "hex": "0102"}, {"id": 200, "size": 5, "fill": 9},
 {"id": 10003, "size": 3}, {"id": 40000, "hex": "AA"}, {"id": 3, "hex": "03"}]}
JSON
"$cli" voice build "$work/voice.json" -o "$seeds/voice_table/table.bin"
echo "camera seeds: $(ls "$seeds/camera_blob" | wc -l) blobs, 1 voice table"
