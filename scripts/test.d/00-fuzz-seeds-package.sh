# Seeds for the package fuzz targets, made by the package tool of the normal build: whole
# packages in every trailer form for the open and trailer targets, and the sections cut out of
# plain packages for the section parsers. Runs before fuzz.sh (names sort that way).
set -euo pipefail
cli="$ROOT/out/build/app/cli/veltrix-cli"
[ -x "$cli" ] || { echo "no veltrix-cli in out/build; run the normal build first" >&2; exit 1; }
seeds="$ROOT/out/build-fuzz/seeds"
work="$ROOT/out/fuzz-seed-work"
rm -rf "$work"
mkdir -p "$work" "$seeds"

lists='"provincePacks": {"date": "2024-05-01", "items": [{"name": "北京", "records": {"random": 2, "size": 36}}, {"name": "shanghai"}]},
  "provincePacksPlain": {"date": 1700000000, "recordSize": 24, "items": [{"name": "上海", "records": {"random": 3, "size": 48}}]},
  "countryPacks": {"recordSize": 16, "items": [{"names": ["Deutschland", "germany", "DE"], "kind": 2, "records": {"random": 4, "size": 32}}]},
  "countryPacksPlain": {"recordSize": 20, "items": [{"names": ["France", "france"], "kind": 1, "records": {"random": 6, "size": 40}}]},
  "resourceTable": {"blocks": [{"text": "abc"}, {"hex": "0102"}]}'
entries='[{"modelCode": "CDP7", "layoutKind": 1, "image": {"random": 7, "size": 96}, "noVoice": 1},
           {"modelCode": "703J", "image": {"random": 8, "size": 40}}]'
longEntries='[{"modelCode": "CDP7", "layoutKind": 1, "image": {"random": 7, "size": 96}, "toolPackageUrl": "http://127.0.0.1/t.zip"}]'
plainEntries='[{"modelCode": "CDP7", "image": {"random": 7, "size": 96}}, {"modelCode": "703J"}]'
blobs='"sections": {"bootImage": {"random": 9, "size": 64}, "radarMute": {"random": 10, "size": 40}, "voiceImage": {"random": 11, "size": 24}, "cameraDataCompact": {"random": 12, "size": 32}}'

cat >"$work/current.json" <<JSON
{"client": "seed", $blobs,
 "programTable": {"header": "extended", "entries": $entries},
 "namedVoices": {"items": [{"name1": "普通话", "name2": "Mandarin", "kind": 1, "data": {"random": 5, "size": 50}},
                           {"name1": "粤语", "name2": "Cantonese", "kind": 2, "data": {"random": 13, "size": 30}}]},
 $lists}
JSON
cat >"$work/enciphered.json" <<JSON
{"enciphered": true, $blobs, "programTable": {"header": "extended", "entrySize": 756, "entries": $longEntries},
 "namedVoices": {"form": "old", "data": {"random": 14, "size": 40}}, $lists}
JSON
cat >"$work/plain-table.json" <<JSON
{$blobs, "programTable": {"entries": $plainEntries}}
JSON
cat >"$work/old320.json" <<JSON
{"trailer": "320", $blobs, "programTable": {"entries": $plainEntries}}
JSON
cat >"$work/old304.json" <<JSON
{"trailer": "304", $blobs}
JSON

for name in current enciphered plain-table old320 old304; do
  "$cli" pack "$work/$name.json" -o "$work/$name.dkr" >/dev/null
  "$cli" inspect --json "$work/$name.dkr" >"$work/$name.inspect.json"
done

python3 - "$work" "$seeds" <<'PY'
import json, os, sys
work, seeds = sys.argv[1], sys.argv[2]
targets = {
    "programTable": "package_program_table",
    "provincePacks": "package_province_list",
    "provincePacksPlain": "package_province_list_plain",
    "countryPacks": "package_country_list",
    "countryPacksPlain": "package_country_list",
    "namedVoices": "package_named_voices",
    "resourceTable": "package_resource_table",
}
def put(target, name, data):
    d = os.path.join(seeds, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)
for name in ["current", "enciphered", "plain-table", "old320", "old304"]:
    data = open(os.path.join(work, name + ".dkr"), "rb").read()
    put("package_open", name, data)
    put("package_trailer", name, data[-520:])
    if name == "enciphered":
        continue  # its sections are enciphered; the parsers see deciphered bytes
    doc = json.load(open(os.path.join(work, name + ".inspect.json")))
    for s in doc["sections"]:
        if s["name"] in targets and s["size"] > 0:
            put(targets[s["name"]], name + "-" + s["name"], data[s["offset"]:s["offset"] + s["size"]])
PY
echo "package fuzz seeds in $seeds"
