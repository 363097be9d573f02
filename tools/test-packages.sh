#!/usr/bin/env bash
# Checks what a user installs. `cmake --install` into a temporary prefix, the
# Debian package and the tarball unpacked (never installed onto this
# machine), and each Windows zip unpacked and run under Wine: every installed
# command converts the shipped example into the expected batch list, byte for
# byte. Also checks the version in every name and in `--version`, the
# manual page's sections and `mandoc -T lint`, the icons and the desktop entry
# (`desktop-file-validate`), the Debian package with `lintian` (with its
# pedantic and informational tags: no hardening or section tag), the
# Debian changelog made from CHANGELOG.md (fixtures, and every non-ASCII line
# inside the package), the licence in every package, that the installed
# files are the command's and the user's (no developers' notes) and the
# README's links lead to files beside it, installed and at the tarball's top
# with the licence, the SHA-256 file beside
# each package, that packaging one commit twice gives the same bytes, that
# `-DBUILD_TESTING=OFF` builds the command without GoogleTest, and the
# desktop through gio: the installed files change no file's type and no
# type's programs or default (a COBOL .cbl stays text/x-cobol), cap2batch
# chosen for two lists converts both, and the README's command makes it the
# default for text/x-cobol.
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

# The checksum file beside PACKAGE: sha256sum's line for it, which holds.
has_checksum() {
  local package=$1
  [ -f "$package.sha256" ] || fail "no $package.sha256"
  local line
  line=$(cat "$package.sha256")
  [[ $line =~ ^[0-9a-f]{64}\ \ ${package##*/}$ ]] || fail "$package.sha256 holds: $line"
  (cd "$(dirname "$package")" && sha256sum --quiet -c "${package##*/}.sha256") ||
    fail "$package.sha256 does not match the package"
  echo "$package: $(stat -c %s "$package") bytes, SHA-256 ${line%% *}"
}

# Packages the build in BUILD a second time into a fresh folder: each of
# PACKAGE... and its checksum file come out byte for byte the same.
packages_again() {
  local build=$1
  shift
  local again
  again=$(mktemp -d "$work/again.XXXXXX")
  quietly cpack --config "$build/CPackConfig.cmake" -B "$again"
  for package in "$@"; do
    cmp "$package" "$again/${package##*/}" || fail "packaging twice: $package differs"
    cmp "$package.sha256" "$again/${package##*/}.sha256" ||
      fail "packaging twice: $package.sha256 differs"
  done
  echo "packaging twice gives the same bytes: $*"
}

# --- The Debian changelog made from CHANGELOG.md ------------------------------
# Each fixture, in one form of CHANGELOG.md, gives its .changelog byte for
# byte, which Debian's tools read; a heading of no known form stops it.
for fixture in tests/packages/changelogs/*.md; do
  quietly cmake -DINPUT="$fixture" -DOUTPUT="$work/changelog" -DVERSION=1.1.0 \
    -DRELEASE_DATE=2026-12-20 "-DMAINTAINER=cap2batch maintainers <maintainers@example.invalid>" \
    -P packaging/debian_changelog.cmake
  diff -u "${fixture%.md}.changelog" "$work/changelog" ||
    fail "packaging/debian_changelog.cmake: $fixture gives another changelog"
  quietly dpkg-parsechangelog -l "$work/changelog" --all
  echo "Debian changelog: $fixture gives ${fixture%.md}.changelog"
done
printf '## Unreleased\n\n## Next release\n\n- An item.\n' >"$work/unknown.md"
if cmake -DINPUT="$work/unknown.md" -DOUTPUT="$work/changelog" -DVERSION=1.1.0 \
  "-DMAINTAINER=x <x@example.invalid>" -P packaging/debian_changelog.cmake >/dev/null 2>&1; then
  fail "packaging/debian_changelog.cmake takes '## Next release' for a release"
fi

# --- cmake --install ------------------------------------------------------------
quietly cmake --preset native
quietly cmake --build --preset native --target package
prefix=$work/prefix
quietly cmake --install build/native --prefix "$prefix"
icon_sizes=(32 64 128 256)
icons=()
for size in "${icon_sizes[@]}"; do icons+=("share/icons/hicolor/${size}x$size/apps/cap2batch.png"); done
installed=(bin/cap2batch share/man/man1/cap2batch.1.gz share/doc/cap2batch/README.md.gz
  share/doc/cap2batch/copyright share/doc/cap2batch/changelog.gz
  share/applications/cap2batch.desktop "${icons[@]}")
# These files and no other: the developers' notes stay in the source.
[ "$(files_under "$prefix")" = "$(printf './%s\n' "${installed[@]}" | sort)" ] ||
  fail "cmake --install installs: $(files_under "$prefix")"

# Each relative link of the README TEXT, read in FOLDER, leads to a file
# there; LABEL names the README.
links_lead_to_files() {
  local label=$1 text=$2 folder=$3 target count=0
  while IFS= read -r target; do
    [[ $target == *://* ]] && continue
    target=${target%%#*}
    [ -z "$target" ] || [ -f "$folder/$target" ] || fail "$label links to $target, which is not there"
    count=$((count + 1))
  done < <(grep -oE '\]\([^) ]+\)' <<<"$text" | sed -E 's/^\]\((.*)\)$/\1/')
  [ "$count" -gt 0 ] || fail "$label: no link"
  grep -qF '](docs/' <<<"$text" && fail "$label links into docs/, which is not installed"
  echo "$label: its $count links lead to files beside it"
}
links_lead_to_files "installed README" "$(zcat "$prefix/share/doc/cap2batch/README.md.gz")" \
  "$prefix/share/doc/cap2batch"
convert_example "installed command" "$prefix/bin/cap2batch"

# The version, set once in CMakeLists.txt, is what the command says.
version=$(sed -n 's/^project(cap2batch VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
release_date=$(sed -n 's/^set(CAP2BATCH_RELEASE_DATE \([^)]*\))$/\1/p' CMakeLists.txt)
[ -n "$version" ] && [ -n "$release_date" ] || fail "CMakeLists.txt: no version or release date"
[ "$("$prefix/bin/cap2batch" --version)" = "cap2batch $version" ] ||
  fail "--version says '$("$prefix/bin/cap2batch" --version)', not cap2batch $version"
echo "installed command: --version says cap2batch $version"

# The manual page: the release's version and date, the sections a user looks
# for, the chime's time limit and the copyright line of LICENSE.
manual=$(zcat "$prefix/share/man/man1/cap2batch.1.gz")
grep -qxF ".TH CAP2BATCH 1 $release_date \"cap2batch $version\" \"User Commands\"" <<<"$manual" ||
  fail "manual page: $(head -n 1 <<<"$manual")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO" COPYRIGHT; do
  grep -qxF ".SH $section" <<<"$manual" || fail "manual page: no section $section"
done
grep -qF "at most 12 seconds" <<<"$manual" || fail "manual page: the chime's time limit is not stated"
grep -qxF "$(sed -n 3p LICENSE)." <<<"$manual" || fail "manual page: no '$(sed -n 3p LICENSE)'"
echo "manual page: cap2batch $version of $release_date, every section, the chime's limit, the copyright"

# The icons, drawn from the Windows icon's picture: each size is that
# picture, pixel for pixel, and the desktop entry names them.
for icon in "${icons[@]}"; do
  perl tools/png_matches_icon.pl resources/cap2batch.ico "$prefix/$icon" || fail "$icon"
done
grep -qx 'Icon=cap2batch' "$prefix/share/applications/cap2batch.desktop" ||
  fail "the desktop entry does not name the icon cap2batch"
echo "icons: ${icon_sizes[*]} pixels, each the picture of resources/cap2batch.ico; the desktop entry names it"

# Runs the checker COMMAND..., which must succeed and print nothing.
reports_nothing() {
  local label=$1
  shift
  local report
  report=$("$@" 2>&1) || fail "$*: $report"
  [ -z "$report" ] || fail "$*: $report"
  echo "$label: $* reports nothing"
}
# mandoc's only word allowed: a page dated at a release day still to come,
# as it is while the release is prepared.
lint_report=$(mandoc -T lint "$prefix/share/man/man1/cap2batch.1.gz" 2>&1 |
  grep -vF "WARNING: date in the future, using it anyway: TH $release_date" || true)
[ -z "$lint_report" ] || fail "mandoc -T lint: $lint_report"
echo "manual page: mandoc -T lint reports nothing (but a release date to come)"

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

# The desktop, as GIO sees it, with and without the installed files: every
# file keeps the type it had and a double-click on it the program it had,
# while cap2batch stays a program a user may choose for a file ("Open With
# Other Application"), which converts the lists it is given. The system's
# own data (shared-mime-info's types) comes after a data folder made for the
# test, with its databases built as the package's triggers build them; the
# user's own folders are empty ones.
desktop_folder=$(mktemp -d "$work/desktop.XXXXXX")
cp examples/tape01.cbl "$desktop_folder/"
printf '       IDENTIFICATION DIVISION.\n       PROGRAM-ID. HELLO.\n' >"$desktop_folder/prog.cbl"
databases=$work/databases
mkdir -p "$databases/mime/packages" "$databases/applications"
export XDG_DATA_HOME=$work/user-data XDG_CONFIG_HOME=$work/user-config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
# What GIO says of the two files, and of the COBOL type: its default and
# the programs registered for it.
desktop_view() {
  local file
  for file in prog.cbl tape01.cbl; do
    echo "$file: $(gio info -a standard::content-type "$desktop_folder/$file" |
      sed -n 's/^ *standard::content-type: //p')"
  done
  gio mime text/x-cobol
}
export XDG_DATA_DIRS=$databases:/usr/local/share:/usr/share
quietly update-mime-database "$databases/mime"
without=$(desktop_view)
grep -qx 'prog.cbl: text/x-cobol' <<<"$without" ||
  fail "without the package, a COBOL file is not text/x-cobol: $without"
cp -r "$prefix/share/." "$databases/"
quietly update-mime-database "$databases/mime"
quietly update-desktop-database "$databases/applications"
# A desktop takes only entries whose command is on its PATH.
PATH=$prefix/bin:$PATH
with=$(desktop_view)
[ "$with" = "$without" ] || fail "the installed files change the desktop:
$(diff <(echo "$without") <(echo "$with"))"
! grep -q cap2batch <<<"$with" || fail "cap2batch is registered for text/x-cobol: $with"
echo "desktop: a COBOL .cbl and a capture list keep their type ($(grep -F tape01.cbl <<<"$with" | cut -d' ' -f2)), text/x-cobol its programs and default"
# Chosen from the desktop, cap2batch converts every list it is given.
cp examples/tape01.cbl "$desktop_folder/tape02.cbl"
quietly gio launch "$databases/applications/cap2batch.desktop" \
  "$desktop_folder/tape01.cbl" "$desktop_folder/tape02.cbl"
# The launched command runs on its own: wait up to 10 s for its batch lists.
for _ in $(seq 100); do
  cmp -s "$desktop_folder/tape01.txt" "$expected" && [ -s "$desktop_folder/tape02.txt" ] && break
  sleep 0.1
done
cmp "$desktop_folder/tape01.txt" "$expected" || fail "cap2batch chosen for a list did not write the expected batch list"
sed 's/^tape01\t/tape02\t/' "$expected" | cmp - "$desktop_folder/tape02.txt" ||
  fail "cap2batch chosen for two lists did not convert the second"
# The README's one command that makes it the default for text/x-cobol.
readme_command=$(grep -o 'gio mime text/x-cobol cap2batch\.desktop' README.md | head -n 1 || true)
[ -n "$readme_command" ] || fail "README.md does not give 'gio mime text/x-cobol cap2batch.desktop'"
quietly $readme_command
gio mime text/x-cobol | grep -q "^Default application for .*text/x-cobol.*: cap2batch\.desktop$" ||
  fail "$readme_command does not make cap2batch the default: $(gio mime text/x-cobol)"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_DATA_DIRS
PATH=${PATH#"$prefix/bin:"}
echo "desktop: cap2batch chosen for two lists converts both; '$readme_command' makes it the default"

# --- Debian package and tarball --------------------------------------------------
deb=build/native/cap2batch_${version}_$(dpkg --print-architecture).deb
tarball=build/native/cap2batch-$version-linux-$(uname -m).tar.gz
[ -f "$deb" ] || fail "no $deb"
[ -f "$tarball" ] || fail "no $tarball"
has_checksum "$deb"
has_checksum "$tarball"
packages_again build/native "$deb" "$tarball"

dpkg-deb -x "$deb" "$work/deb"
# The files that cmake --install installs, and lintian's override.
lintian_override=share/lintian/overrides/cap2batch
[ "$(files_under "$work/deb/usr" | grep -vxF "./$lintian_override")" = "$(files_under "$prefix")" ] ||
  fail "$deb does not hold the files that cmake --install installs"
[ -f "$work/deb/usr/$lintian_override" ] || fail "$deb: no $lintian_override"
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
# The command is hardened: relocations resolved at start and read-only,
# checked string and memory functions (lintian cannot see them in this
# command, hence its override), no compilers' notes.
command=$work/deb/usr/bin/cap2batch
readelf -d "$command" | grep -q 'FLAGS_1.*NOW' || fail "$deb: the command is not linked with -z now"
readelf -lW "$command" | grep -q GNU_RELRO || fail "$deb: the command is not linked with -z relro"
nm -D "$command" | grep -q ' U __[a-z]*_chk@' || fail "$deb: the command calls no checked function"
! readelf -SW "$command" | grep -qF ' .comment ' || fail "$deb: the command has a .comment section"
echo "$deb: the command is linked with -z relro -z now, calls checked functions, has no .comment"
# Its pedantic and informational tags: none of a binary built without
# hardening, or carrying a section it does not need.
lintian_report=$(lintian --pedantic -I "$deb" 2>&1 | grep -v '^running with root privileges' || true)
if grep -E ': (hardening-[a-z-]+|binary-has-unneeded-section)' <<<"$lintian_report"; then
  fail "lintian --pedantic -I: the command is not built as a release should be"
fi
echo "$deb: lintian --pedantic -I reports no hardening or section tag${lintian_report:+; it reports:}"
[ -z "$lintian_report" ] || sed 's/^/  /' <<<"$lintian_report"

# The changelog inside the package keeps every byte of CHANGELOG.md's text:
# each line that holds a character outside ASCII is found whole in it.
zcat "$work/deb/usr/share/doc/cap2batch/changelog.gz" >"$work/deb-changelog"
non_ascii=0
while IFS= read -r line; do
  text=$(sed -E 's/^ *(- )?//' <<<"$line")
  LC_ALL=C grep -qF -- "$text" "$work/deb-changelog" ||
    fail "$deb: the changelog lacks CHANGELOG.md's line: $line"
  non_ascii=$((non_ascii + 1))
done < <(LC_ALL=C grep -P '[^\x00-\x7F]' CHANGELOG.md)
[ "$non_ascii" -gt 0 ] || fail "CHANGELOG.md has no line outside ASCII to compare"
quietly dpkg-parsechangelog -l "$work/deb-changelog" --all
echo "$deb: its changelog holds CHANGELOG.md's $non_ascii lines with characters outside ASCII, byte for byte"

# The command built without the tests: GoogleTest is never looked for, and
# the package it makes is the one above, byte for byte.
plain=$work/plain-build
quietly cmake -S . -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
quietly cmake --build "$plain" --target package
! grep -qi '^GTest' "$plain/CMakeCache.txt" || fail "-DBUILD_TESTING=OFF still looks for GoogleTest"
[ ! -e "$plain/tests" ] || fail "-DBUILD_TESTING=OFF still builds the tests"
for package in "$deb" "$tarball"; do
  cmp "$package" "$plain/${package##*/}" || fail "$package differs when built in another folder"
  cmp "$package.sha256" "$plain/${package##*/}.sha256" || fail "$package.sha256 differs in another folder"
done
echo "-DBUILD_TESTING=OFF: builds the command without GoogleTest; its packages are the same bytes"

mkdir "$work/tarball"
tar -xzf "$tarball" -C "$work/tarball"
unpacked=$work/tarball/$(basename "$tarball" .tar.gz)
[ "$(files_under "$unpacked" | grep -vxF -e ./README.md -e ./LICENSE)" = "$(files_under "$prefix")" ] ||
  fail "$tarball does not hold the files that cmake --install installs"
cmp "$unpacked/LICENSE" LICENSE || fail "$tarball: no LICENSE at its top"
links_lead_to_files "$tarball: README.md at its top" "$(cat "$unpacked/README.md")" "$unpacked"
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
  setup=build/$preset/cap2batch-$version-$platform-setup.exe
  [ -f "$zip" ] || fail "no $zip"
  [ -f "$setup" ] || fail "no $setup"
  has_checksum "$zip"
  has_checksum "$setup"
  packages_again "build/$preset" "$zip" "$setup"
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
