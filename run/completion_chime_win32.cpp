#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <string>

#include "run/completion_chime.h"

namespace {

// The chime's sound, a "WAVE" resource of the executable itself.
constexpr WORD kChimeResource = 101;

using PlaySoundCall = BOOL(WINAPI*)(LPCSTR, HMODULE, DWORD);

// PlaySoundA from winmm.dll in the system's folder, loaded only now: the exe
// imports no DLL that the system does not protect, so a winmm.dll planted
// beside it or in the current folder is never taken. The libraries winmm
// needs come from its own folder first. Null when it cannot be loaded.
PlaySoundCall systemPlaySound() {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\winmm.dll";
  // Never freed: the process ends soon after the sound.
  const HMODULE winmm = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const FARPROC call = winmm ? ::GetProcAddress(winmm, "PlaySoundA") : nullptr;
  return call ? reinterpret_cast<PlaySoundCall>(reinterpret_cast<void (*)()>(call)) : nullptr;
}

}  // namespace

void playChimeSound() {
  const PlaySoundCall playSound = systemPlaySound();
  if (playSound == nullptr) return;
  // Synchronous: returns when the sound has ended. Without a sound device it
  // returns at once; the result changes nothing.
  playSound(MAKEINTRESOURCEA(kChimeResource), ::GetModuleHandleA(nullptr), SND_RESOURCE);
}
