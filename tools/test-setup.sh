#!/usr/bin/env bash
# Checks the Windows setup programs that `--target package` writes, each
# under Wine in a fresh prefix: the x86 setup in a 32-bit prefix set to
# Windows XP (where the x64 setup must first refuse to run and write nothing),
# the x64 setup in a 64-bit prefix. For each: a silent install puts the exe,
# its README, the Send To shortcut and the Open With and uninstall keys in
# place; the registered Open With command and the installed exe convert the
# shipped example; a second install leaves one of each; the uninstaller
# removes all of it and keeps a capture list, batch list and backup lying in
# the install folder; an install into a /D= folder with spaces works the same.
# The setup upgrades an install made by the setup of 1.0.0, and a newer setup
# upgrades it in turn; it refuses, with nothing written, a folder holding a
# user's README.txt and LICENSE.txt, a folder too long for the longest path
# it writes (one that just fits works), and a newer install, unless given
# /DOWNGRADE.
# Folders it cannot use (one it may not write to, a file or a folder inside
# one, a relative path, a drive that does not exist, a character Windows
# refuses, the top of a drive) are refused with nothing written, with and
# without an earlier install; D:/other/place is taken as D:\other\place. A
# write that fails (a file of the earlier install held open, a file it cannot
# write in full, a Send To folder it may not write to, a registry key it
# cannot create) ends the setup with the computer as it was, and the earlier
# install's exe still converts. A cap2batch.lnk of the user's in Send To
# makes the setup refuse, and the uninstaller leaves it. The files, the
# users' folders and HKEY_CURRENT_USER are compared before and after each
# refusal or failure.
# So that a folder without write permission refuses writes as it does for a
# standard Windows user, Wine (its server and every program) runs without
# the capabilities that let root pass over file permissions.
# A small helper, cross-built here from tests/setup_probe_win32.cpp, reads
# and writes shortcuts, runs command lines as Explorer does, holds a file
# open and makes a registry key under which no lasting key can be made.
# Usage: bash tools/test-setup.sh [WINDOWS PRESET...]
#        (default: windows-x86 windows)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/need_packages.sh
source tools/check_support.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(windows-x86 windows)
declare -A setup_platform=([windows]=windows-x64 [windows-x86]=windows-x86)
declare -A wine_prefix_kind=([windows]=win64 [windows-x86]="win32 winxp")

need_build_packages
need_i386_architecture
need_packages nsis g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 g++-mingw-w64-i686 \
  binutils-mingw-w64-i686 wine wine64 wine32:i386

begin_checks setup

# Root passes over file permissions; without these two capabilities it
# meets them as any other user does. Every Wine program, and Wine's server,
# which renames and deletes files for them, runs so.
unprivileged=(env)
if [ "$(id -u)" -eq 0 ]; then
  unprivileged=(setpriv --bounding-set=-dac_override,-dac_read_search)
fi
wine() { "${unprivileged[@]}" wine "$@"; }
winepath() { "${unprivileged[@]}" winepath "$@"; }

quietly i686-w64-mingw32-g++ -std=c++20 -O2 -Wall -Wextra -Werror -municode \
  -D_WIN32_WINNT=0x0600 -static -s -o "$work/setup_probe.exe" tests/setup_probe_win32.cpp \
  -lole32 -luuid
probe() { wine "$work/setup_probe.exe" "$@" 2>/dev/null | tr -d '\r'; }

# The value NAME (empty: the default value) of the registry key KEY; fails
# when there is none.
reg_value() {
  local out
  if [ -z "$2" ]; then
    out=$(wine reg query "$1" /ve 2>/dev/null) || return 1
  else
    out=$(wine reg query "$1" /v "$2" 2>/dev/null) || return 1
  fi
  tr -d '\r' <<<"$out" | sed -n 's/^    .*    REG_[A-Z_]*\( \{4\}\|$\)//p'
}
has_key() { wine reg query "$1" >/dev/null 2>&1; }
# The names of the subkeys of KEY (under HKCU), one a line.
subkeys() {
  local full="HKEY_CURRENT_USER${1#HKCU}\\"
  wine reg query "$1" 2>/dev/null | tr -d '\r' | while IFS= read -r line; do
    if [[ $line == "$full"* ]]; then echo "${line#"$full"}"; fi
  done
}
# PATH in the other system's form; the whole script fails when Wine cannot
# give it.
unix_path() { converted_path -u "$1"; }
windows_path() { converted_path -w "$1"; }
converted_path() {
  local path
  path=$(winepath "$1" "$2" 2>/dev/null)
  [ -n "$path" ] || fail "winepath $1 $2 gives nothing"
  echo "$path"
}
# The names in FOLDER, each followed by a space.
files_in() { (cd "$1" && find . -mindepth 1 -printf '%P\n' | sort | tr '\n' ' '); }

# Checks that the program FILE carries the project's icon (the image of
# resources/cap2batch.ico, after its 22-byte header and directory), its
# version and the licence's copyright line.
icon_image=$(tail -c +23 resources/cap2batch.ico | od -An -v -tx1 | tr -d ' \n')
copyright=$(grep -m1 '^Copyright ' LICENSE)
carries_icon_and_version() {
  [[ $(od -An -v -tx1 "$1" | tr -d ' \n') == *"$icon_image"* ]] || fail "$1 lacks the icon"
  local resources
  resources=$(x86_64-w64-mingw32-windres -i "$1" -O rc)
  for value in "\"ProductName\", \"cap2batch\"" "\"ProductVersion\", \"$version\"" \
    "\"FileVersion\", \"$version\"" "\"LegalCopyright\", \"$copyright\""; do
    grep -qF "VALUE $value" <<<"$resources" || fail "$1 lacks the value $value"
  done
}

classes='HKCU\Software\Classes'
application_key="$classes\\Applications\\cap2batch.exe"
open_with_list="$classes\\.cbl\\OpenWithList"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\cap2batch'
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders'
# Another program's association of .cbl, which no setup may take over.
other_program=OtherProgram.CaptureList

# Runs the example through the Windows command line COMMAND ("%1" in it
# stands for the capture list) in a folder with spaces, as Explorer runs a
# registered command, and checks the batch list.
converts_example() {
  local label=$1 command=$2
  local folder
  folder=$(mktemp -d "$work/run.XXXXXX")/capture\ lists
  mkdir -p "$folder"
  cp examples/tape01.cbl "$folder/"
  local list
  list=$(windows_path "$folder/tape01.cbl")
  local status=0
  probe run "${command//%1/$list}" >/dev/null || status=$?
  [ "$status" -eq 0 ] || fail "$label: exit status $status"
  cmp -s "$folder/tape01.txt" tests/packages/tape01.txt || fail "$label: wrong batch list"
}

# What the setup writes in the install folder, in the order of `sort`.
installed_files=(LICENSE.txt README.txt Uninstall.exe cap2batch.exe)

# Checks that the setup installed into the Windows folder DIR: its files,
# the Send To shortcut, the Open With and uninstall keys, and that both the
# registered command and the installed exe convert the example.
check_installed() {
  local label=$1 dir=$2 preset=$3
  local folder
  folder=$(unix_path "$dir")
  [ "$(LC_ALL=C files_in "$folder")" = "${installed_files[*]} " ] ||
    fail "$label: $dir holds $(files_in "$folder")"
  cmp -s "$folder/cap2batch.exe" "build/$preset/cap2batch.exe" || fail "$label: another cap2batch.exe"
  cmp -s "$folder/README.txt" "build/$preset/generated/README.txt" || fail "$label: another README.txt"
  cmp -s "$folder/LICENSE.txt" "build/$preset/generated/LICENSE.txt" || fail "$label: another LICENSE.txt"
  carries_icon_and_version "$folder/Uninstall.exe"

  local send_to
  send_to=$(unix_path "$(reg_value "$shell_folders" SendTo)")
  [ "$(files_in "$send_to" | grep -o 'cap2batch[^ ]*' | tr '\n' ' ')" = "cap2batch.lnk " ] ||
    fail "$label: Send To holds $(files_in "$send_to")"
  # Nor is an earlier shortcut, set aside under a temporary name, left.
  [[ $(files_in "$send_to") != *'~c2b'* ]] || fail "$label: Send To holds $(files_in "$send_to")"
  local target
  target=$(probe link "$(windows_path "$send_to/cap2batch.lnk")")
  [ "$target" = "$dir\\cap2batch.exe" ] || fail "$label: the Send To shortcut points at '$target'"

  local command
  command=$(reg_value "$application_key\\shell\\open\\command" "") || fail "$label: no Open With command"
  [ "$command" = "\"$dir\\cap2batch.exe\" \"%1\"" ] || fail "$label: Open With command: $command"
  [ "$(subkeys "$open_with_list")" = cap2batch.exe ] ||
    fail "$label: .cbl offers $(subkeys "$open_with_list")"
  [ "$(reg_value "$classes\\.cbl" "")" = "$other_program" ] ||
    fail "$label: the default program of .cbl was changed"
  converts_example "$label: Open With command" "$command"
  converts_example "$label: Send To shortcut" "\"$target\" \"%1\""

  [ "$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    grep -c 'DisplayName    REG_SZ    cap2batch')" -eq 1 ] || fail "$label: not one uninstall entry"
  local name expected
  for name in DisplayName DisplayVersion InstallLocation UninstallString QuietUninstallString; do
    case $name in
      DisplayName) expected=cap2batch ;;
      DisplayVersion) expected=$version ;;
      InstallLocation) expected=$dir ;;
      UninstallString) expected="\"$dir\\Uninstall.exe\"" ;;
      QuietUninstallString) expected="\"$dir\\Uninstall.exe\" /S" ;;
    esac
    [ "$(reg_value "$uninstall_key" "$name")" = "$expected" ] ||
      fail "$label: $name is '$(reg_value "$uninstall_key" "$name")', not '$expected'"
  done
  [ "$(($(reg_value "$uninstall_key" EstimatedSize)))" -gt 100 ] || fail "$label: no EstimatedSize"
  echo "$label: exe, README, Send To shortcut, Open With and uninstall entries in $dir;" \
    "Open With and Send To convert"
}

# Checks that nothing the setup added is left after the uninstall.
check_removed() {
  local label=$1
  local send_to
  send_to=$(unix_path "$(reg_value "$shell_folders" SendTo)")
  [ ! -e "$send_to/cap2batch.lnk" ] || fail "$label: the Send To shortcut is still there"
  ! has_key "$application_key" || fail "$label: $application_key is still there"
  ! has_key "$open_with_list" || fail "$label: $open_with_list is still there"
  ! has_key "$uninstall_key" || fail "$label: $uninstall_key is still there"
  [ "$(reg_value "$classes\\.cbl" "")" = "$other_program" ] ||
    fail "$label: the default program of .cbl is gone"
}

# Runs the setup (or the one at the Windows path SETUP) silently, with the
# further ARGUMENTS (/D=...), as WHAT; it must end with 0.
run_setup() {
  local what=$1 arguments=${2:-} setup=${3:-$setup_path} status=0
  probe run "\"$setup\" /S$arguments" >/dev/null || status=$?
  [ "$status" -eq 0 ] || fail "$label: $what ended with $status"
}

# Runs the setup silently with the further ARGUMENTS, as WHAT; it must end
# with STATUS (a refusal, or a write that failed) and leave the prefix as
# BEFORE (prefix_state) holds it. With FILE_LIMIT, the setup may write no
# file of more than that many KiB, as on a disk that is all but full: the
# write past it fails (rather than end the program with SIGXFSZ).
refused_setup() {
  local what=$1 arguments=$2 expected=$3 before=$4 file_limit=${5:-unlimited} status=0
  (
    trap '' XFSZ
    ulimit -f "$file_limit"
    probe run "\"$setup_path\" /S$arguments" >/dev/null
  ) || status=$?
  [ "$status" -eq "$expected" ] || fail "$label: $what ended with $status, not $expected"
  [ "$(prefix_state)" = "$before" ] || fail "$label: $what changed the prefix"
  echo "$label: $what ended with $status, the prefix as it was"
}

# Folders on drive D: that no setup can use (made in the loop below); each
# must be refused with 7 and the prefix left as it was. WHEN tells what is
# installed.
unusable_dirs=('D:\ro' 'D:\roparent\cap2batch' 'D:\afile' 'D:\afile\sub' 'relative\dir'
  'Q:\nodrive\x' 'D:\bad|name' 'D:\bad*name' 'D:\' '')
refuse_unusable_folders() {
  local when=$1 before dir
  before=$(prefix_state)
  for dir in "${unusable_dirs[@]}"; do
    refused_setup "install into '$dir' $when" " /D=$dir" 7 "$before"
  done
}

# Runs the installed uninstaller silently, as Add or Remove Programs would.
uninstall() {
  local status=0
  probe run "$(reg_value "$uninstall_key" QuietUninstallString)" >/dev/null || status=$?
  [ "$status" -eq 0 ] || fail "$label: the uninstaller ended with $status"
}

# What a setup may not change: the files of the prefix and of drive D:, the
# contents of those in the users' folders and on D:, and the user's keys.
prefix_state() {
  (cd -P "$WINEPREFIX" && find drive_c -printf '%p %s\n' | sort)
  (cd -P "$WINEPREFIX/drive_c/users" && find . -type f -exec md5sum {} + | sort)
  (cd "$drive_d" && find . -printf '%p %s %m\n' | sort && find . -type f -exec md5sum {} + | sort)
  wine reg export HKCU 'C:\hkcu.reg' /y >/dev/null 2>&1
  iconv -f UTF-16 -t UTF-8 "$WINEPREFIX/drive_c/hkcu.reg"
  rm -f "$WINEPREFIX/drive_c/hkcu.reg"
}

# A Windows folder whose path has LENGTH characters, in names of at most
# 100 characters under C:\long.
folder_of_length() {
  local length=$1 dir='C:\long' rest chunk
  while [ ${#dir} -lt "$length" ]; do
    rest=$((length - ${#dir} - 1))
    chunk=$((rest > 100 ? 100 : rest))
    # No name may be left a single backslash long.
    [ $((rest - chunk)) -ne 1 ] || chunk=$((chunk - 1))
    dir+="\\$(head -c "$chunk" /dev/zero | tr '\0' d)"
  done
  echo "$dir"
}

# Builds with cpack the setup of PRESET as if its version were VERSION, from
# the template in the folder TEMPLATES, into
# $work/VERSION-PRESET/cap2batch-VERSION-PLATFORM-setup.exe.
setup_as() {
  local preset=$1 version=$2 templates=$3
  local numbers
  IFS=. read -ra numbers <<<"$version"
  quietly cpack -G NSIS --config "build/$preset/CPackConfig.cmake" -B "$work/$version-$preset" \
    -D CPACK_MODULE_PATH="$templates" -D CPACK_PACKAGE_VERSION="$version" \
    -D CPACK_PACKAGE_VERSION_MAJOR="${numbers[0]}" -D CPACK_PACKAGE_VERSION_MINOR="${numbers[1]}" \
    -D CPACK_PACKAGE_VERSION_PATCH="${numbers[2]}" \
    -D CPACK_PACKAGE_FILE_NAME="cap2batch-$version-${setup_platform[$preset]}"
  [ -f "$(setup_of "$version" "$preset")" ] || fail "cpack wrote no setup of $version for $preset"
}
setup_of() { echo "$work/$1-$2/cap2batch-$1-${setup_platform[$2]}-setup.exe"; }

# The setup of 1.0.0 is the template as it was at that version, kept in the
# tests, built around the files of this build (the same names).
mkdir "$work/template-1.0.0"
cp tests/packages/NSIS-1.0.0.template.in "$work/template-1.0.0/NSIS.template.in"

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
version=
for preset in "${presets[@]}"; do
  platform=${setup_platform[$preset]:-}
  [ -n "$platform" ] || fail "no setup name known for the preset $preset"
  quietly cmake --preset "$preset"
  quietly cmake --build --preset "$preset" --target package
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "build/$preset/CMakeCache.txt")
  setup=build/$preset/cap2batch-$version-$platform-setup.exe
  [ -f "$setup" ] || fail "no $setup"
  carries_icon_and_version "$setup"
  echo "$setup: $(stat -c %s "$setup") bytes, with the icon and version $version"
  setup_as "$preset" 1.0.0 "$work/template-1.0.0"
  # The next major version, from this version's template.
  newer_version=$((${version%%.*} + 1)).0.0
  setup_as "$preset" "$newer_version" "$PWD/packaging"
done

for preset in "${presets[@]}"; do
  started=$SECONDS
  kind=${wine_prefix_kind[$preset]}
  setup=build/$preset/cap2batch-$version-${setup_platform[$preset]}-setup.exe
  label="$(basename "$setup") ($kind)"
  export WINEPREFIX=$work/wine-$preset
  wine_prefixes+=("$WINEPREFIX")
  # shellcheck disable=SC2086 # the kind is an arch and maybe a version
  "${unprivileged[@]}" bash tools/wine-session.sh start "$WINEPREFIX" $kind
  # Drive D:, for the folders of the refusal and failure rows.
  drive_d=$work/drive-d-$preset
  mkdir "$drive_d"
  ln -s "$drive_d" "$WINEPREFIX/dosdevices/d:"
  setup_path=$(windows_path "$PWD/$setup")

  if [[ $kind == win32* && " ${presets[*]} " == *" windows "* ]]; then
    x64_setup=build/windows/cap2batch-$version-windows-x64-setup.exe
    before=$(prefix_state)
    status=0
    probe run "\"$(windows_path "$PWD/$x64_setup")\" /S" >/dev/null || status=$?
    [ "$status" -ne 0 ] || fail "$x64_setup ran on a 32-bit Windows"
    [ "$(prefix_state)" = "$before" ] || fail "$x64_setup wrote to a 32-bit Windows"
    echo "$(basename "$x64_setup") on a 32-bit Windows: exit status $status, nothing written"
  fi

  quietly wine reg add "$classes\\.cbl" /ve /d "$other_program" /f
  local_data=$(reg_value "$shell_folders" "Local AppData")
  default_dir="$local_data\\Programs\\cap2batch"

  run_setup "silent install"
  check_installed "$label, installed" "$default_dir" "$preset"

  run_setup "second install"
  check_installed "$label, installed again" "$default_dir" "$preset"

  # A capture list, its batch list and a backup, made by the installed exe
  # in its own folder, are the user's: the uninstaller keeps them.
  folder=$(unix_path "$default_dir")
  cp examples/tape01.cbl "$folder/"
  for _ in 1 2; do (cd "$folder" && wine ./cap2batch.exe tape01.cbl >/dev/null 2>&1); done
  mkdir "$work/kept"
  cp "$folder"/tape01.* "$work/kept/"
  [ "$(files_in "$work/kept")" = "tape01.cbl tape01.txt tape01.txt.bak " ] ||
    fail "$label: the installed exe made no batch list and backup"
  uninstall
  check_removed "$label, uninstalled"
  [ "$(files_in "$folder")" = "tape01.cbl tape01.txt tape01.txt.bak " ] ||
    fail "$label: after the uninstall, the install folder holds $(files_in "$folder")"
  for file in tape01.cbl tape01.txt tape01.txt.bak; do
    cmp -s "$folder/$file" "$work/kept/$file" || fail "$label: the uninstall changed $file"
  done
  rm -r "$work/kept" "$folder"
  echo "$label, uninstalled: all of it gone; the capture list, batch list and backup kept"

  # Into a folder with spaces, as /D= names it; a later setup without /D=
  # upgrades it there.
  spaced_dir="$local_data\\My Tools\\cap 2 batch"
  run_setup "install into $spaced_dir" " /D=$spaced_dir"
  check_installed "$label, /D=" "$spaced_dir" "$preset"
  run_setup "upgrade of $spaced_dir"
  check_installed "$label, upgraded in place" "$spaced_dir" "$preset"
  [ ! -e "$folder" ] || fail "$label: the upgrade installed a second copy"
  uninstall
  check_removed "$label, uninstalled from $spaced_dir"
  spaced_folder=$(unix_path "$spaced_dir")
  [ ! -e "$spaced_folder" ] || fail "$label: $spaced_dir is still there"
  echo "$label, /D=: installed, upgraded in place, uninstalled with its folder"

  # Over an install of 1.0.0: that install's uninstaller removes it, and this
  # setup writes its own.
  run_setup "install of 1.0.0" "" "$(windows_path "$(setup_of 1.0.0 "$preset")")"
  [ "$(reg_value "$uninstall_key" DisplayVersion)" = 1.0.0 ] || fail "$label: 1.0.0 not installed"
  cp "$folder/Uninstall.exe" "$work/uninstall-1.0.0.exe"
  run_setup "upgrade of 1.0.0"
  check_installed "$label, upgraded from 1.0.0" "$default_dir" "$preset"
  ! cmp -s "$folder/Uninstall.exe" "$work/uninstall-1.0.0.exe" ||
    fail "$label: the uninstaller of 1.0.0 is still there"

  # Folders the setup refuses, with that install in place: the user's own
  # README.txt and LICENSE.txt, and folders too long for the longest path it
  # writes (259 characters, MAX_PATH less its terminator).
  longest_name=0
  for name in "${installed_files[@]}"; do
    [ "${#name}" -le "$longest_name" ] || longest_name=${#name}
  done
  fitting_dir=$(folder_of_length $((259 - 1 - longest_name)))
  users_dir="$local_data\\My Documents\\tapes"
  users_folder=$(unix_path "$users_dir")
  mkdir -p "$users_folder"
  printf 'My notes on the tapes\r\n' >"$users_folder/README.txt"
  printf 'Mine, all rights reserved\r\n' >"$users_folder/LICENSE.txt"
  users_copy=$(mktemp -d "$work/users.XXXXXX")
  cp "$users_folder"/*.txt "$users_copy/"
  before=$(prefix_state)
  refused_setup "install into a folder with the user's README.txt and LICENSE.txt" \
    " /D=$users_dir" 6 "$before"
  for file in README.txt LICENSE.txt; do
    cmp -s "$users_folder/$file" "$users_copy/$file" || fail "$label: the user's $file was changed"
  done
  for length in 269 $((${#fitting_dir} + 1)); do
    refused_setup "install into a folder of $length characters" \
      " /D=$(folder_of_length "$length")" 5 "$before"
  done

  # A folder that just fits, and a newer setup over this one: it upgrades;
  # this one over it is refused unless told to downgrade.
  run_setup "install into a folder of ${#fitting_dir} characters" " /D=$fitting_dir"
  check_installed "$label, folder of ${#fitting_dir} characters" "$fitting_dir" "$preset"
  run_setup "upgrade to $newer_version" "" "$(windows_path "$(setup_of "$newer_version" "$preset")")"
  [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$newer_version" ] ||
    fail "$label: $newer_version did not replace $version"
  refused_setup "install over $newer_version" "" 4 "$(prefix_state)"
  run_setup "install over $newer_version with /DOWNGRADE" " /DOWNGRADE"
  [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] ||
    fail "$label: /DOWNGRADE did not install $version"
  cmp -s "$(unix_path "$fitting_dir")/cap2batch.exe" "build/$preset/cap2batch.exe" ||
    fail "$label: /DOWNGRADE left another cap2batch.exe"
  echo "$label: $newer_version upgraded this install; this setup over it with /DOWNGRADE installed $version"
  uninstall
  check_removed "$label, uninstalled from a folder of ${#fitting_dir} characters"
  [ ! -e "$(unix_path "$fitting_dir")" ] || fail "$label: $fitting_dir is still there"

  # Folders the setup cannot use: each refused with 7, nothing written, first
  # with no install, then with an earlier one in place.
  mkdir "$drive_d/ro" "$drive_d/roparent"
  chmod 555 "$drive_d/ro" "$drive_d/roparent"
  printf 'not a folder\r\n' >"$drive_d/afile"
  refuse_unusable_folders "with no install"

  # A registry key the setup cannot create: every write of it undone.
  probe volatile-key 'Software\Classes\Applications\cap2batch.exe' ||
    fail "$label: no volatile key"
  refused_setup "install with a registry key it cannot write" " /D=D:\\good" 8 "$(prefix_state)"
  quietly wine reg delete "$application_key" /f

  # The user's own cap2batch.lnk in Send To, to the zip's exe.
  send_to=$(unix_path "$(reg_value "$shell_folders" SendTo)")
  users_link="$(windows_path "$send_to")\\cap2batch.lnk"
  probe link "$users_link" 'D:\zip\cap2batch.exe' || fail "$label: no shortcut of the user's"
  refused_setup "install beside the user's cap2batch.lnk" " /D=D:\\good" 6 "$(prefix_state)"
  rm "$send_to/cap2batch.lnk"

  # An earlier install, of 1.0.0, which recorded no shortcut.
  run_setup "install of 1.0.0 into D:\\good" " /D=D:\\good" "$(windows_path "$(setup_of 1.0.0 "$preset")")"
  [ "$(reg_value "$uninstall_key" InstallLocation)" = 'D:\good' ] || fail "$label: 1.0.0 not in D:\\good"
  refuse_unusable_folders "over an install in D:\\good"

  # Writes that fail halfway: a file of the earlier install held open with no
  # sharing, an exe that cannot be written in full, each in the earlier
  # install's folder and into another; a Send To folder the setup may not
  # write to.
  before=$(prefix_state)
  # The helper holds the file until its input ends; it has closed the file
  # once it has ended.
  fifos=$(mktemp -d "$work/hold.XXXXXX")
  mkfifo "$fifos/in" "$fifos/out"
  wine "$work/setup_probe.exe" hold 'D:\good\README.txt' <"$fifos/in" >"$fifos/out" 2>/dev/null &
  holder=$!
  exec {hold_input}>"$fifos/in"
  read -r held <"$fifos/out" || true
  [ "${held%$'\r'}" = held ] || fail "$label: the helper did not hold D:\\good\\README.txt"
  refused_setup "upgrade in D:\\good with its README.txt held open" "" 8 "$before"
  refused_setup "install into D:\\new with D:\\good\\README.txt held open" " /D=D:\\new" 8 "$before"
  exec {hold_input}>&-
  wait "$holder" || fail "$label: the helper holding D:\\good\\README.txt failed"
  # 200 KiB: more than README.txt and LICENSE.txt, less than cap2batch.exe.
  [ "$(stat -c %s "build/$preset/cap2batch.exe")" -gt $((200 * 1024)) ] ||
    fail "$label: cap2batch.exe fits in 200 KiB; the row below needs a smaller limit"
  refused_setup "upgrade in D:\\good that cannot write cap2batch.exe in full" "" 8 "$before" 200
  refused_setup "install into D:\\new that cannot write cap2batch.exe in full" " /D=D:\\new" 8 \
    "$before" 200
  chmod 555 "$send_to"
  refused_setup "install with a Send To folder it may not write to" " /D=D:\\new" 8 "$before"
  chmod 755 "$send_to"
  converts_example "$label: 1.0.0's exe after the failed installs" '"D:\good\cap2batch.exe" "%1"'
  echo "$label: 1.0.0's exe in D:\\good converts after each failed install"

  # The earlier install's shortcut, replaced by one of the user's.
  cp "$send_to/cap2batch.lnk" "$work/earlier.lnk"
  rm "$send_to/cap2batch.lnk"
  probe link "$users_link" 'D:\zip\cap2batch.exe' || fail "$label: no shortcut of the user's"
  refused_setup "install over 1.0.0 with the user's cap2batch.lnk" "" 6 "$(prefix_state)"
  cp "$work/earlier.lnk" "$send_to/cap2batch.lnk"

  # / for \, as Windows takes it; the install moves there from D:\good.
  run_setup "install into D:/other/place" " /D=D:/other/place"
  check_installed "$label, /D=D:/other/place" 'D:\other\place' "$preset"
  [ ! -e "$drive_d/good" ] || fail "$label: D:\\good is still there"

  # A shortcut of the user's in place of the install's stays at the
  # uninstall.
  rm "$send_to/cap2batch.lnk"
  probe link "$users_link" 'D:\zip\cap2batch.exe' || fail "$label: no shortcut of the user's"
  cp "$send_to/cap2batch.lnk" "$work/users.lnk"
  uninstall
  cmp -s "$send_to/cap2batch.lnk" "$work/users.lnk" ||
    fail "$label: the uninstaller took the user's cap2batch.lnk"
  rm "$send_to/cap2batch.lnk"
  check_removed "$label, uninstalled from D:\\other\\place"
  echo "$label: the uninstall left the user's cap2batch.lnk"

  bash tools/wine-session.sh stop "$WINEPREFIX"
  echo "$label: checked in $((SECONDS - started)) s"
done
