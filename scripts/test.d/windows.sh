# The Windows tree: the dependencies cross-built from Debian's source packages (kept in out/ under
# a key of their versions, so that a second run builds none), the tests of the portable
# subsystems and of the Windows backend and veltrix-cli.exe cross-built, and the tests run by
# ctest under wine64 in a private prefix with wine's null graphics driver.
set -euo pipefail
dir="$ROOT/out/build-windows"
prefix_dir="$ROOT/out/windows-prefix"
deps=$("$ROOT/scripts/windows-deps" "$ROOT/out/windows-deps" | tail -1)

# The Linux veltrix-cli, which packs the sample package and makes the flash that the Windows run
# must match: the suite's normal pass has built it already; run alone, the pass builds it.
linux_dir="$ROOT/out/build"
if [ ! -e "$linux_dir/build.ninja" ]; then
  cmake -S "$ROOT" -B "$linux_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$linux_dir.configure.log" 2>&1 ||
    { cat "$linux_dir.configure.log"; exit 1; }
fi
cmake --build "$linux_dir" -j "$JOBS" --target veltrix-cli

cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DKR_WINDOWS_DEPS="$deps" -DKR_LINUX_CLI="$linux_dir/app/cli/veltrix-cli" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$JOBS"

# A Chinese Windows, as the users have: wine takes its ANSI code page (936) from the locale, which
# is made here for the pass alone (the machine's own locales stay as they are).
locale_dir="$ROOT/out/windows-locale"
[ -e "$locale_dir/zh_CN.UTF-8" ] || { mkdir -p "$locale_dir" && localedef -i zh_CN -f UTF-8 "$locale_dir/zh_CN.UTF-8"; }
export LOCPATH="$locale_dir" LC_ALL=zh_CN.UTF-8

# One prefix for the pass, made afresh, its own wineserver ended at the end.
export WINEPREFIX="$prefix_dir" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
rm -rf "$prefix_dir"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# The server stays up for the whole pass: hundreds of test programs start and end in turn, and
# one that starts just as an idle server shuts down fails before its first line.
mkdir -p "$prefix_dir"
wineserver -p
"$wine" wineboot -i >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --timeout 600
