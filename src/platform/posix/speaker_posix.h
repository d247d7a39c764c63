#pragma once
// The PC speaker on Linux: the pcspkr input device where there is one, else
// tones on ALSA's default PCM (through the tones plugin), else silence.
// Tones only start and stop here; how long each lasts is up to the clock
// service's waits.

#include <memory>
#include <string>
#include <thread>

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

/// The speaker of the real host. It looks for the evdev device, then ALSA's
/// PCM, and keeps what it found; without either it stays silent. It looks
/// at the first tone, or earlier on a helper thread while the program waits.
class HostSpeaker : public Speaker {
 public:
  explicit HostSpeaker(std::string evdev_dir = "/dev/input",
                       std::string pcm_name = "default");
  ~HostSpeaker() override;
  HostSpeaker(const HostSpeaker&) = delete;
  HostSpeaker& operator=(const HostSpeaker&) = delete;
  /// Starts looking for the output on a helper thread, so that the first
  /// tone sounds at once; the first tone waits for it to finish.
  void PrepareInBackground();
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
  std::thread preparing_;  // runs Choose; nothing else touches the fields then
};

}  // namespace platform::posix
