#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Usage: bash tools/test-all.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/need_packages.sh

need_build_packages
need_packages clang-format
# Completion chime: ALSA's headers for the build; its library and
# configuration for the end-to-end runs that play into a file.
need_packages libasound2-dev libasound2-data
# The kills at each system call of a run are made with strace.
need_packages strace

echo "== lint"
bash tools/lint.sh

echo "== native build and tests"
cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native

# --- Benchmarks: built here so that they keep compiling; timing them is the
# separate command in docs/BENCHMARKS.md (bench/run_end_to_end.sh), never
# part of CI.
need_packages libbenchmark-dev
echo "== benchmark build"
cmake --preset bench >/dev/null
cmake --build --preset bench

# --- Windows executables -----------------------------------------------------
need_i386_architecture
need_packages g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 \
  g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine64 wine32:i386 locales

for preset in windows windows-x86; do
  echo "== $preset build (mingw-w64), twice in two folders: byte for byte equal"
  bash tools/build-presets.sh "$preset"
  cmake --preset "$preset" -B "build/$preset-again" >/dev/null
  cmake --build "build/$preset-again"
  cmp "build/$preset/cap2batch.exe" "build/$preset-again/cap2batch.exe"
done

echo "== 64-bit exe under a 64-bit Wine"
cmake --preset wine >/dev/null
cmake --build --preset wine
ctest --preset wine

echo "== 32-bit exe under a 32-bit Wine set to Windows XP"
cmake --preset wine-x86 >/dev/null
cmake --build --preset wine-x86
ctest --preset wine-x86

# --- What a user installs: cmake --install, the .deb, the tarball, the zips
# and the Windows setup programs ------------------------------------------------
echo "== installation and packages"
bash tools/test-packages.sh windows windows-x86
echo "== setup programs under Wine"
bash tools/test-setup.sh windows-x86 windows

# --- Hardening: sanitizers, bounded fuzzing, memcheck ------------------------
need_packages clang libclang-rt-14-dev valgrind

echo "== native build and tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j2
ctest --preset native-asan

echo "== fuzzing"
bash tools/fuzz.sh 30

echo "== end-to-end runs under valgrind's memcheck"
bash tools/valgrind.sh
