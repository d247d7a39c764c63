#pragma once
// The PC speaker on Linux: the pcspkr input device where there is one, else
// tones on ALSA's default PCM, else silence. Tones only start and stop here;
// how long each lasts is up to the clock service's waits.

#include <alsa/asoundlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/speaker.h"

namespace platform::posix {

/// Tones through an evdev device that takes EV_SND/SND_TONE events.
class EvdevToneSpeaker : public Speaker {
 public:
  /// Takes over `fd`, an open device (or any file, for tests).
  explicit EvdevToneSpeaker(int fd);
  ~EvdevToneSpeaker() override;
  void Sound(unsigned hz) override;
  void NoSound() override;

 private:
  void Send(int value);
  int fd_;
};

/// The first event device in `dir` that can sound SND_TONE, opened for
/// writing; -1 when there is none.
int OpenToneDevice(const std::string& dir);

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

/// The speaker of the real host. The first tone looks for the evdev device,
/// then ALSA's PCM, and keeps what it found; without either it stays silent.
class HostSpeaker : public Speaker {
 public:
  explicit HostSpeaker(std::string evdev_dir = "/dev/input",
                       std::string pcm_name = "default");
  void Sound(unsigned hz) override;
  void NoSound() override;
  /// "evdev", "alsa" or "none" once chosen, "" before the first tone.
  const std::string& chosen() const { return chosen_; }

 private:
  void Choose();
  std::string evdev_dir_;
  std::string pcm_name_;
  std::string chosen_;
  std::unique_ptr<Speaker> output_;
};

}  // namespace platform::posix
