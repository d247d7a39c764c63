#pragma once
// The PC speaker on Windows: a square wave on the default wave output, looped
// until the next tone or silence, so that how long a tone lasts is up to the
// clock service's waits. Without a wave output it stays silent.

#include <cstdint>
#include <vector>

#include "platform/speaker.h"

namespace platform::win32 {

/// One second of a square wave of `hz` at `rate` samples a second: a whole
/// number of periods for a whole `hz`, so it loops without a seam.
std::vector<int16_t> SquareWaveSecond(unsigned hz, unsigned rate);

class WinSpeaker : public Speaker {
 public:
  static constexpr unsigned kRate = 48000;
  WinSpeaker() = default;
  ~WinSpeaker() override;
  WinSpeaker(const WinSpeaker&) = delete;
  WinSpeaker& operator=(const WinSpeaker&) = delete;

  /// Opens the wave output ahead of the first tone (once; silent without one).
  void Prepare() { Open(); }
  /// Whether the wave output was looked for already.
  bool prepared() const { return tried_; }

  void Sound(unsigned hz) override;
  void NoSound() override;

 private:
  bool Open();
  void Stop();

  void* device_ = nullptr;  // HWAVEOUT, opened by Prepare or the first tone
  bool tried_ = false;
  std::vector<int16_t> samples_;
  std::vector<unsigned char> header_;  // the WAVEHDR of the queued tone
  bool queued_ = false;
};

}  // namespace platform::win32
