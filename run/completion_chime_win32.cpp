#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include "run/completion_chime.h"

namespace {

// The chime's sound, a "WAVE" resource of the executable itself.
constexpr WORD kChimeResource = 101;

}  // namespace

void playChimeSound() {
  // Synchronous: returns when the sound has ended. Without a sound device it
  // returns at once; the result changes nothing.
  ::PlaySoundA(MAKEINTRESOURCEA(kChimeResource), ::GetModuleHandleA(nullptr), SND_RESOURCE);
}
