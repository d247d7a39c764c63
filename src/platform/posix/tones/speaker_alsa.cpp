#include "platform/posix/tones/speaker_alsa.h"

#include <cerrno>
#include <vector>

namespace platform::posix {
namespace {

// The ALSA buffer holds this long a tone, far longer than any tone the
// program sounds between two calls.
constexpr unsigned kBufferMicroseconds = 1000000;

constexpr int16_t kAmplitude = 8000;

// Keeps ALSA's own messages (no card, no configuration) off the console.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SquareWave(int16_t* out, std::size_t frames, unsigned hz, unsigned rate,
                uint64_t& phase) {
  // phase counts hz-steps of a period of `rate` units: the first half high.
  for (std::size_t i = 0; i < frames; ++i) {
    out[i] = (phase % rate) * 2 < rate ? kAmplitude : -kAmplitude;
    phase += hz;
  }
  phase %= rate;
}

std::unique_ptr<AlsaToneSpeaker> AlsaToneSpeaker::Open(const char* name) {
  snd_lib_error_set_handler(QuietAlsa);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    return nullptr;
  }
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                         1, kRate, 1, kBufferMicroseconds) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::unique_ptr<AlsaToneSpeaker>(new AlsaToneSpeaker(pcm));
}

AlsaToneSpeaker::~AlsaToneSpeaker() {
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
}

void AlsaToneSpeaker::Sound(unsigned hz) {
  if (hz < kLowestTone) return;
  // The tone before is cut where it stands, so the new one follows it
  // without a pause.
  snd_pcm_drop(pcm_);
  if (snd_pcm_prepare(pcm_) < 0) return;
  snd_pcm_sframes_t room = snd_pcm_avail(pcm_);
  if (room <= 0) {
    snd_pcm_uframes_t buffer = 0, period = 0;
    snd_pcm_get_params(pcm_, &buffer, &period);
    room = static_cast<snd_pcm_sframes_t>(buffer);
  }
  std::vector<int16_t> samples(static_cast<std::size_t>(room));
  SquareWave(samples.data(), samples.size(), hz, kRate, phase_);
  std::size_t done = 0;
  while (done < samples.size()) {
    const snd_pcm_sframes_t n =
        snd_pcm_writei(pcm_, samples.data() + done, samples.size() - done);
    if (n == -EINTR) continue;
    if (n <= 0) break;  // full (EAGAIN) or gone: the tone is as long as it got
    done += static_cast<std::size_t>(n);
  }
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
}

void AlsaToneSpeaker::NoSound() {
  snd_pcm_drop(pcm_);
  phase_ = 0;
}

}  // namespace platform::posix
