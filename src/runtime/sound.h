#pragma once
// The PC speaker's tones.

namespace runtime {

/// Sounds the PC speaker at `hz`, replacing the tone that sounds.
void Sound(unsigned hz);
/// Silences the PC speaker.
void NoSound();

}  // namespace runtime
