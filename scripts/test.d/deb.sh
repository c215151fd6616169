# The Debian package for real. scripts/package makes it from the normal pass's tree (nothing is
# compiled again); its fields and files are checked and lintian must find no error. Then, as
# root with dpkg free, it is installed with dpkg -i, the installed programs, desktop entry and
# metainfo are used where the package put them, and it is purged: every path the package holds
# must exist afterwards exactly when it existed before the install.
set -euo pipefail
package_name=veltrix
build="$ROOT/out/build"
work=$(mktemp -d)
installed=0
cleanup() {
  if [ $installed -eq 1 ]; then
    echo "deb: purging the package after a failure"
    PATH="$work/stub:$PATH" dpkg --purge "$package_name" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "deb: FAILED: $*" >&2
  exit 1
}
skip() {
  echo "deb: the package is built and checked, not installed: $*"
  exit 0
}

[ -f "$build/CPackConfig.cmake" ] || fail "no build tree in $build (the normal pass makes it)"
rm -f "$ROOT"/out/${package_name}_*.deb
"$ROOT/scripts/package" | tee "$work/package.log"
deb=$(tail -n 1 "$work/package.log")
[ -f "$deb" ] || fail "scripts/package left no package at '$deb'"

echo "-- fields"
field() { dpkg-deb --field "$deb" "$1"; }
dpkg-deb --field "$deb"
[ "$(field Package)" = "$package_name" ] || fail "Package: $(field Package)"
project_version=$(sed -n 's/^project(veltrix VERSION \([^ ]*\) .*/\1/p' "$ROOT/CMakeLists.txt")
[ "$(field Version)" = "$project_version" ] || fail "Version $(field Version), the project is $project_version"
# The libraries of the programs, as dpkg-shlibdeps reads them off the binaries.
depends=$(field Depends)
for library in libc6 libstdc++6 libqt6widgets6 libhidapi-hidraw0 libudev1 libminizip1 libpng16-16; do
  tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$library" || fail "Depends lacks $library: $depends"
done
grep -qw wine <<<"$depends" && fail "wine is required: $depends"
[ "$(field Recommends)" = wine ] || fail "Recommends: $(field Recommends)"
for script in postinst postrm; do
  dpkg-deb --info "$deb" "$script" | grep -q 'udevadm control --reload-rules' || fail "$script does not reload udev"
done

echo "-- contents"
dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$work/paths"
app_id=org.veltrix.Veltrix
expected=(/usr/bin/veltrix /usr/bin/veltrix-cli /usr/bin/veltrix-wine-helper.exe
  /usr/lib/udev/rules.d/70-veltrix.rules "/usr/share/applications/$app_id.desktop"
  "/usr/share/metainfo/$app_id.metainfo.xml" /usr/share/veltrix/trusted-programs.txt
  /usr/share/doc/veltrix/README.md /usr/share/doc/veltrix/copyright /usr/share/doc/veltrix/changelog.gz)
for size in 16 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" "$work/paths" || fail "the package lacks $path"
done
grep -vE '^/usr(/|$)' "$work/paths" && fail "the package installs outside /usr (above)"
echo "${#expected[@]} expected files present, $(wc -l <"$work/paths") paths in all"

echo "-- lintian"
lintian_status=0
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || echo "no tags"
[ $lintian_status -eq 0 ] || fail "lintian reports errors (E: above)"

[ "$(id -u)" -eq 0 ] || skip "not root"
status=$(dpkg-query -W -f='${Status}' "$package_name" 2>/dev/null || true)
case "$status" in
  "" | *not-installed) ;;
  *) skip "this machine has $package_name already ($status): it stays as it is" ;;
esac
python3 - 2>/dev/null <<'PY' || skip "dpkg is locked (another package manager is at work)"
import fcntl
for name in ("/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/lock"):
    with open(name, "a") as lock:
        fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
PY
# What the install will change: a file of the package that some other source put there already
# would be overwritten and then removed with the package.
: >"$work/before"
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    if [ ! -d "$path" ] || [ -L "$path" ]; then skip "$path exists and would be replaced"; fi
    echo "$path" >>"$work/before"
  fi
done <"$work/paths"

# This machine may have no udev running: a stand-in udevadm notes what the maintainer scripts
# ask of it, so that the reload and trigger on install and removal are seen either way.
mkdir -p "$work/stub"
cat >"$work/stub/udevadm" <<EOF
#!/bin/sh
echo "\$*" >>"$work/udevadm.log"
EOF
chmod +x "$work/stub/udevadm"
expect_udev_reload() {  # in what the maintainer scripts asked of udev since the last look
  [ -f "$work/udevadm.log" ] || fail "$1 did not call udevadm"
  grep -qx 'control --reload-rules' "$work/udevadm.log" || fail "$1 did not reload the udev rules"
  grep -q '^trigger .*--subsystem-match=hidraw' "$work/udevadm.log" || fail "$1 did not trigger the hidraw devices"
  rm "$work/udevadm.log"
}

echo "-- dpkg -i"
installed=1
PATH="$work/stub:$PATH" dpkg -i "$deb"
expect_udev_reload "the install"
dpkg -L "$package_name" | grep -qx /usr/lib/udev/rules.d/70-veltrix.rules || fail "dpkg does not list the udev rule"
cmp "$ROOT/packaging/udev/70-veltrix.rules" /usr/lib/udev/rules.d/70-veltrix.rules

echo "-- the installed programs"
built_version=$("$build/app/cli/veltrix-cli" version)
installed_version=$(/usr/bin/veltrix-cli version)
echo "$installed_version"
[ "$installed_version" = "$built_version" ] || fail "installed '$installed_version', built '$built_version'"
ldd /usr/bin/veltrix /usr/bin/veltrix-cli | grep 'not found' && fail "the installed programs lack libraries (above)"
trust=$(env -u VELTRIX_TRUSTED_PROGRAMS XDG_CONFIG_HOME="$work/config" /usr/bin/veltrix-cli trust list)
grep -qF "(/usr/bin/../share/veltrix/trusted-programs.txt)" <<<"$trust" ||
  fail "the installed veltrix-cli does not read the installed trust list: $trust"
# The sample package, built by the installed package tool, into a blank simulated device.
python3 "$ROOT/samples/make_demo_data.py" "$work/demo" >/dev/null
client=${installed_version%% *}
sed "s/@CLIENT@/$client/" "$ROOT/samples/demo-package.json" >"$work/demo/demo-package.json"
/usr/bin/veltrix-cli pack "$work/demo/demo-package.json" -o "$work/demo.dkr"
/usr/bin/veltrix-cli update --simulate --sim-flash "$work/flash.bin" --package "$work/demo.dkr" >"$work/update.log" ||
  fail "the installed veltrix-cli update failed: $(tail -n 5 "$work/update.log")"
tail -n 1 "$work/update.log"
data_date=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["provincePacks"]["date"])' \
  "$ROOT/samples/demo-package.json")
/usr/bin/veltrix-cli info --simulate --sim-flash "$work/flash.bin" >"$work/info.log"
grep -qE "^data version: +$data_date$" "$work/info.log" || fail "the device holds no data of $data_date: $(cat "$work/info.log")"

echo "-- the installed desktop entry and metainfo"
desktop-file-validate "/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net --pedantic "/usr/share/metainfo/$app_id.metainfo.xml"

echo "-- dpkg --purge"
PATH="$work/stub:$PATH" dpkg --purge "$package_name"
installed=0
expect_udev_reload "the removal"
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$work/after"
diff -u --label before --label after "$work/before" "$work/after" ||
  fail "the paths of the package on the machine differ from before the install (above)"
echo "deb: installed, used and purged; the machine is as it was"
