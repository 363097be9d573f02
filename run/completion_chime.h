#pragma once

#include <chrono>

/// Plays the chime the executable carries, once, and returns when it has
/// ended. Without a sound library, a sound device, or with a device that is
/// busy, it returns at once. It never prints anything and never fails.
void playChimeSound();

/// How long the run waits for the chime: its own 0.2 seconds, and time for a
/// slow sound system to start up. A chime that takes longer is not waited for.
inline constexpr std::chrono::milliseconds kChimeTimeLimit{2500};
