#pragma once

#include <chrono>

/// Plays the chime the executable carries, once, and returns when it has
/// ended. Without a sound library, a sound device, or with a device that is
/// busy, it returns at once. It never prints anything and never fails.
void playChimeSound();

/// How long the run waits for the chime once its batch lists are closed: a
/// sound system may take up to 10 seconds to start (a headset waking from
/// power saving, Wine starting its sound and desktop) and still play the
/// whole 0.2-second chime. One that has not played it by then is stuck, and
/// the process ends without it.
inline constexpr std::chrono::milliseconds kChimeTimeLimit{12000};
