#pragma once
// The PC speaker: one tone at a time, or silence.

namespace platform {

/// Frequencies below this are no tone: every speaker ignores them.
inline constexpr unsigned kLowestTone = 19;

class Speaker {
 public:
  virtual ~Speaker() = default;
  /// Sounds a tone of `hz`, replacing the one that sounds; 18 Hz and below are
  /// ignored.
  virtual void Sound(unsigned hz) = 0;
  /// Silences the speaker.
  virtual void NoSound() = 0;
};

}  // namespace platform
