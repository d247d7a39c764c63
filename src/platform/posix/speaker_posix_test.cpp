#include "platform/posix/speaker_posix.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "driver/user_record.h"
#include "fakes.h"
#include "platform/host.h"
#include "platform/posix/tones/speaker_alsa.h"

namespace platform::posix {
namespace {

std::vector<input_event> ReadEvents(int fd) {
  std::vector<input_event> events;
  input_event e;
  while (read(fd, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) {
    events.push_back(e);
  }
  return events;
}

TEST(EvdevToneSpeaker, WritesToneEvents) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  {
    EvdevToneSpeaker speaker(fds[1]);
    speaker.Sound(700);
    speaker.Sound(18);  // too low: ignored
    speaker.Sound(1100);
    speaker.NoSound();
  }  // closing silences it once more
  const std::vector<input_event> events = ReadEvents(fds[0]);
  close(fds[0]);
  const std::vector<int> want = {700, 1100, 0, 0};
  ASSERT_EQ(events.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].type, EV_SND);
    EXPECT_EQ(events[i].code, SND_TONE);
    EXPECT_EQ(events[i].value, want[i]);
  }
}

TEST(OpenToneDevice, NoDeviceInAFolderWithoutOne) {
  fakes::ScratchDir dir;
  EXPECT_EQ(OpenToneDevice(dir.path().string()), -1);
  dir.Put("event0", "not a device");
  EXPECT_EQ(OpenToneDevice(dir.path().string()), -1);
  EXPECT_EQ(OpenToneDevice((dir.path() / "missing").string()), -1);
}

// Half-periods between sign changes of `samples`.
std::vector<int> HalfPeriods(const std::vector<int16_t>& samples) {
  std::vector<int> halves;
  std::size_t last = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if ((samples[i] >= 0) != (samples[i - 1] >= 0)) {
      if (last != 0) halves.push_back(static_cast<int>(i - last));
      last = i;
    }
  }
  return halves;
}

TEST(SquareWave, FrequencyAndSeamlessPhase) {
  for (unsigned hz : {700u, 800u, 900u, 1000u, 1100u}) {
    SCOPED_TRACE(hz);
    std::vector<int16_t> one(48000);
    uint64_t phase = 0;
    SquareWave(one.data(), one.size(), hz, 48000, phase);
    const std::vector<int> halves = HalfPeriods(one);
    EXPECT_NEAR(static_cast<double>(halves.size()), 2.0 * hz, 2.0);
    // Made in two pieces, the wave is the same.
    std::vector<int16_t> two(48000);
    phase = 0;
    SquareWave(two.data(), 12345, hz, 48000, phase);
    SquareWave(two.data() + 12345, 48000 - 12345, hz, 48000, phase);
    EXPECT_EQ(one, two);
  }
}

// The tones of a raw 16-bit mono recording at 48 kHz: runs of steady
// frequency, each as its mean frequency.
std::vector<double> ToneRuns(const std::vector<int16_t>& samples) {
  std::vector<double> runs;
  double sum = 0;
  int count = 0;
  auto finish = [&]() {
    if (count >= 20) runs.push_back(48000.0 / (2.0 * sum / count));
    sum = 0;
    count = 0;
  };
  for (int half : HalfPeriods(samples)) {
    // A steady square wave's half-periods stay within a sample of its mean.
    if (count > 0 && std::abs(half - sum / count) > 1.2) finish();
    sum += half;
    ++count;
  }
  finish();
  // Neighbouring runs of the same tone are one tone.
  std::vector<double> tones;
  for (double f : runs) {
    if (tones.empty() || std::abs(tones.back() - f) > 20) tones.push_back(f);
  }
  return tones;
}

// ALSA configured to write what is played into a file, in place of a card.
class AlsaToFile {
 public:
  AlsaToFile() {
    raw_ = dir_.path() / "played.raw";
    dir_.Put("asound.conf",
             "pcm.!default {\n"
             "  type file\n"
             "  slave.pcm \"nowhere\"\n"
             "  file \"" +
                 raw_.string() +
                 "\"\n"
                 "  format \"raw\"\n"
                 "}\n"
                 "pcm.nowhere { type null }\n");
    if (const char* old = std::getenv("ALSA_CONFIG_PATH")) saved_ = old;
    setenv("ALSA_CONFIG_PATH", (dir_.path() / "asound.conf").c_str(), 1);
    snd_config_update_free_global();
  }
  ~AlsaToFile() {
    if (saved_.empty()) {
      unsetenv("ALSA_CONFIG_PATH");
    } else {
      setenv("ALSA_CONFIG_PATH", saved_.c_str(), 1);
    }
    snd_config_update_free_global();
  }
  std::vector<int16_t> Played() const {
    std::ifstream in(raw_, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
    return samples;
  }
  const fakes::ScratchDir& dir() const { return dir_; }

 private:
  fakes::ScratchDir dir_;
  std::filesystem::path raw_;
  std::string saved_;
};

TEST(HostSpeaker, AttentionTonesOnAlsaPlayTheFiveFrequencies) {
  // Found at the first tone, or beforehand while the program waits.
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared while waiting"
                          : "found at the first tone");
    AlsaToFile alsa;
    fakes::TestHost host;
    {
      HostSpeaker speaker((alsa.dir().path() / "no-input").string(), "default");
      if (prepared) speaker.PrepareInBackground();
      platform::TheHost.speaker = &speaker;
      driver::AttentionTones();
      EXPECT_EQ(speaker.chosen(), "alsa");
      platform::TheHost.speaker = &host.speaker;
    }
    // The timing is the clock's: five waits of 100 ms, whatever the output.
    EXPECT_EQ(host.clock.delays,
              (std::vector<unsigned>{100, 100, 100, 100, 100}));
    const std::vector<double> tones = ToneRuns(alsa.Played());
    ASSERT_EQ(tones.size(), 5u)
        << testing::PrintToString(tones) << " from " << alsa.Played().size();
    const double want[] = {700, 800, 900, 1000, 1100};
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(tones[i], want[i], want[i] * 0.02);
    }
  }
}

TEST(HostSpeaker, WithoutAnyOutputStaysSilentAndKeepsTheTiming) {
  fakes::ScratchDir dir;
  fakes::TestHost host;
  HostSpeaker speaker((dir.path() / "no-input").string(), "no-such-pcm");
  platform::TheHost.speaker = &speaker;
  driver::AttentionTones();
  platform::TheHost.speaker = &host.speaker;
  EXPECT_EQ(speaker.chosen(), "none");
  EXPECT_EQ(host.clock.TotalDelay(), 500u);
}

TEST(HostSpeaker, LowFrequenciesDoNotOpenAnything) {
  HostSpeaker speaker("/nonexistent", "no-such-pcm");
  speaker.Sound(18);
  speaker.NoSound();
  EXPECT_EQ(speaker.chosen(), "");
}

}  // namespace
}  // namespace platform::posix
