#!/usr/bin/env bash
# Checks what a user installs. `cmake --install` into a temporary prefix, the
# Debian package and the tarball unpacked (never installed onto this
# machine), and each Windows zip unpacked and run under Wine: every installed
# command converts the shipped example into the expected batch list, byte for
# byte. Also checks the manual page with `mandoc -T lint`, the desktop entry
# with `desktop-file-validate`, the Debian package with `lintian`, the licence
# in every package, and Open With through gio: a capture list gets the
# installed type, cap2batch is offered for it, and launching it on two lists
# converts both.
# Usage: bash tools/test-packages.sh [WINDOWS PRESET...]
#        (default: windows windows-x86)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/need_packages.sh
source tools/check_support.sh

windows_presets=("$@")
[ ${#windows_presets[@]} -gt 0 ] || windows_presets=(windows windows-x86)
# The platform each Windows preset's zip is named after, and the Wine prefix
# its exe runs in (arch and Windows version): the 32-bit exe in a 32-bit
# prefix set to Windows XP, the oldest Windows it is for.
declare -A zip_platform=([windows]=windows-x64 [windows-x86]=windows-x86)
declare -A wine_prefix_kind=([windows]=win64 [windows-x86]="win32 winxp")

need_build_packages
need_packages dpkg-dev file mandoc lintian desktop-file-utils shared-mime-info libglib2.0-bin unzip \
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64 nsis
if [[ " ${windows_presets[*]} " == *" windows-x86 "* ]]; then
  need_i386_architecture
  need_packages g++-mingw-w64-i686 binutils-mingw-w64-i686 wine32:i386
fi

expected=tests/packages/tape01.txt
begin_checks packages

# Runs COMMAND... on a copy of the example in a fresh folder and checks the
# exit status, the batch list's bytes and that the capture list is unchanged.
convert_example() {
  local label=$1
  shift
  local folder
  folder=$(mktemp -d "$work/run.XXXXXX")
  cp examples/tape01.cbl "$folder/"
  local status=0
  (cd "$folder" && "$@" tape01.cbl >/dev/null 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$label: exit status $status"
  cmp "$folder/tape01.txt" "$expected" || fail "$label: batch list differs from $expected"
  cmp "$folder/tape01.cbl" examples/tape01.cbl || fail "$label: capture list changed"
  echo "$label: converts the example"
}

# The files under FOLDER, one relative path a line.
files_under() {
  (cd "$1" && find . -type f | sort)
}

# --- cmake --install ------------------------------------------------------------
quietly cmake --preset native
quietly cmake --build --preset native --target package
prefix=$work/prefix
quietly cmake --install build/native --prefix "$prefix"
for file in bin/cap2batch share/man/man1/cap2batch.1.gz share/doc/cap2batch/README.md \
  share/doc/cap2batch/copyright share/doc/cap2batch/changelog.gz \
  share/applications/cap2batch.desktop share/mime/packages/cap2batch-capture-list.xml; do
  [ -f "$prefix/$file" ] || fail "cmake --install: no $file"
done
convert_example "installed command" "$prefix/bin/cap2batch"

# Runs the checker COMMAND..., which must succeed and print nothing.
reports_nothing() {
  local label=$1
  shift
  local report
  report=$("$@" 2>&1) || fail "$*: $report"
  [ -z "$report" ] || fail "$*: $report"
  echo "$label: $* reports nothing"
}
reports_nothing "manual page" mandoc -T lint "$prefix/share/man/man1/cap2batch.1.gz"

# The licence's text, whole, in FILE (as Debian's copyright file indents it,
# or with CR LF line ends).
holds_licence() {
  local file=$1 line
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    grep -qF -- "$line" "$file" || fail "$file lacks the licence line: $line"
  done < <(sed 1,4d LICENSE)
  grep -qF "Copyright: 2026 the cap2batch developers" "$file" ||
    grep -qF "Copyright (c) 2026 the cap2batch developers" "$file" ||
    fail "$file lacks the copyright line"
}
holds_licence "$prefix/share/doc/cap2batch/copyright"
desktop=$prefix/share/applications/cap2batch.desktop
reports_nothing "desktop entry" desktop-file-validate "$desktop"

# Open With, as a desktop does it: the databases built from the installed
# files, in a user's data folder, give a capture list the capture list type,
# offer cap2batch.desktop for it, and launching the entry on a capture list
# writes its batch list.
databases=$work/databases
cp -r "$prefix/share" "$databases"
quietly update-mime-database "$databases/mime"
quietly update-desktop-database "$databases/applications"
type=$(sed -n 's/^MimeType=\([^;]*\);.*/\1/p' "$desktop")
folder=$(mktemp -d "$work/open-with.XXXXXX")
cp examples/tape01.cbl "$folder/"
# A desktop offers only entries whose command is on its PATH.
export XDG_DATA_HOME=$databases PATH=$prefix/bin:$PATH
seen=$(gio info -a standard::content-type "$folder/tape01.cbl" | sed -n 's/^ *standard::content-type: //p')
[ "$seen" = "$type" ] || fail "a capture list has the type '$seen', not $type"
applications=$(gio mime "$type")
grep -q '^[[:space:]]*cap2batch.desktop$' <<<"$applications" ||
  fail "the desktop database does not offer cap2batch for $type: $applications"
cp examples/tape01.cbl "$folder/tape02.cbl"
quietly gio launch "$databases/applications/cap2batch.desktop" "$folder/tape01.cbl" "$folder/tape02.cbl"
# The launched command runs on its own: wait up to 10 s for its batch lists.
for _ in $(seq 100); do
  cmp -s "$folder/tape01.txt" "$expected" && [ -s "$folder/tape02.txt" ] && break
  sleep 0.1
done
cmp "$folder/tape01.txt" "$expected" || fail "Open With cap2batch did not write the expected batch list"
sed 's/^tape01\t/tape02\t/' "$expected" | cmp - "$folder/tape02.txt" ||
  fail "Open With cap2batch on two lists did not convert the second"
unset XDG_DATA_HOME
PATH=${PATH#"$prefix/bin:"}
echo "Open With: a capture list is $type, for which cap2batch.desktop is offered and converts it"

# --- Debian package and tarball --------------------------------------------------
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/native/CMakeCache.txt)
deb=build/native/cap2batch_${version}_$(dpkg --print-architecture).deb
tarball=build/native/cap2batch-$version-linux-$(uname -m).tar.gz
[ -f "$deb" ] || fail "no $deb"
[ -f "$tarball" ] || fail "no $tarball"

dpkg-deb -x "$deb" "$work/deb"
[ "$(files_under "$work/deb/usr")" = "$(files_under "$prefix")" ] ||
  fail "$deb does not hold the files that cmake --install installs"
convert_example "$deb" "$work/deb/usr/bin/cap2batch"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends != *libasound* ]] || fail "$deb: Depends: $depends"
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = libasound2 ] || fail "$deb: Recommends: $recommends"
echo "$deb: Depends: $depends; Recommends: $recommends"
# Debian's own checker: no error and no warning.
lintian_status=0
lintian_report=$(lintian --fail-on error,warning "$deb" 2>&1) || lintian_status=$?
lintian_report=$(grep -v '^running with root privileges' <<<"$lintian_report" || true)
[ "$lintian_status" -eq 0 ] && [ -z "$lintian_report" ] ||
  fail "lintian (status $lintian_status): $lintian_report"
echo "$deb: lintian reports no error and no warning"

mkdir "$work/tarball"
tar -xzf "$tarball" -C "$work/tarball"
unpacked=$work/tarball/$(basename "$tarball" .tar.gz)
[ "$(files_under "$unpacked")" = "$(files_under "$prefix")" ] ||
  fail "$tarball does not hold the files that cmake --install installs"
convert_example "$tarball" "$unpacked/bin/cap2batch"

# --- Windows zips, run under Wine ---------------------------------------------
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
for preset in "${windows_presets[@]}"; do
  platform=${zip_platform[$preset]:-}
  [ -n "$platform" ] || fail "no zip name known for the preset $preset"
  quietly cmake --preset "$preset"
  quietly cmake --build --preset "$preset" --target package
  zip=build/$preset/cap2batch-$version-$platform.zip
  [ -f "$zip" ] || fail "no $zip"
  [ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "LICENSE.txt README.txt cap2batch.exe " ] ||
    fail "$zip holds: $(unzip -Z1 "$zip" | tr '\n' ' ')"
  unzipped=$work/$platform
  unzip -q "$zip" -d "$unzipped"
  cmp "$unzipped/cap2batch.exe" "build/$preset/cap2batch.exe" || fail "$zip: another cap2batch.exe"
  for text in README.txt LICENSE.txt; do
    [ -s "$unzipped/$text" ] && [ "$(grep -c $'\r$' "$unzipped/$text")" -eq "$(wc -l <"$unzipped/$text")" ] &&
      [ -z "$(tail -c 1 "$unzipped/$text" | tr -d '\n')" ] || fail "$zip: $text has a line not ended by CR LF"
    LC_ALL=C grep -q '[^[:print:][:space:]]' "$unzipped/$text" && fail "$zip: $text is not plain text"
  done
  holds_licence "$unzipped/LICENSE.txt"
  export WINEPREFIX=$work/wine-$preset
  wine_prefixes+=("$WINEPREFIX")
  # shellcheck disable=SC2086 # the kind is an arch and maybe a version
  bash tools/wine-session.sh start "$WINEPREFIX" ${wine_prefix_kind[$preset]}
  convert_example "$zip under Wine (${wine_prefix_kind[$preset]})" wine "$unzipped/cap2batch.exe"
  bash tools/wine-session.sh stop "$WINEPREFIX"
done
