#pragma once
// Tones on an ALSA PCM, for the speaker of a machine without a PC speaker.
// The tones plugin: only a run that sounds a tone there loads it.

#include <alsa/asoundlib.h>

#include <cstdint>
#include <memory>

#include "platform/speaker.h"

namespace platform::posix {

/// Fills `frames` mono samples of a square wave of `hz` at `rate`, going on
/// from `phase` (in units of 1/rate of a period) so that a tone has no seams.
void SquareWave(int16_t* out, std::size_t frames, unsigned hz, unsigned rate,
                uint64_t& phase);

/// Tones on an ALSA PCM. Writes never wait: a tone is queued up to the
/// buffer's length at once and replaced or cut when the next call comes.
class AlsaToneSpeaker : public Speaker {
 public:
  static constexpr unsigned kRate = 48000;
  /// Opens the PCM `name`; nothing when it cannot be opened or set up.
  static std::unique_ptr<AlsaToneSpeaker> Open(const char* name);
  ~AlsaToneSpeaker() override;
  void Sound(unsigned hz) override;
  void NoSound() override;

 private:
  explicit AlsaToneSpeaker(snd_pcm_t* pcm) : pcm_(pcm) {}
  snd_pcm_t* pcm_;
  uint64_t phase_ = 0;
};

}  // namespace platform::posix
