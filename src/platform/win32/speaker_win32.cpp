#include "platform/win32/speaker_win32.h"

#include <windows.h>
// After <windows.h>, on which it builds.
#include <mmsystem.h>

namespace platform::win32 {
namespace {

// Frequencies this low are no tone: the speaker ignores them.
constexpr unsigned kLowestTone = 19;

constexpr int16_t kAmplitude = 8000;

}  // namespace

std::vector<int16_t> SquareWaveSecond(unsigned hz, unsigned rate) {
  std::vector<int16_t> out(rate);
  for (unsigned i = 0; i < rate; ++i) {
    // The half period that sample i falls in, counted in whole halves.
    const uint64_t half = static_cast<uint64_t>(i) * hz * 2 / rate;
    out[i] = (half % 2 == 0) ? kAmplitude : static_cast<int16_t>(-kAmplitude);
  }
  return out;
}

WinSpeaker::~WinSpeaker() {
  Stop();
  if (device_ != nullptr) waveOutClose(static_cast<HWAVEOUT>(device_));
}

bool WinSpeaker::Open() {
  if (tried_) return device_ != nullptr;
  tried_ = true;
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = kRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = kRate * 2;
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) !=
      MMSYSERR_NOERROR) {
    return false;
  }
  device_ = device;
  return true;
}

void WinSpeaker::Stop() {
  if (!queued_) return;
  const auto device = static_cast<HWAVEOUT>(device_);
  auto* header = reinterpret_cast<WAVEHDR*>(header_.data());
  waveOutReset(device);
  waveOutUnprepareHeader(device, header, sizeof(WAVEHDR));
  queued_ = false;
}

void WinSpeaker::Sound(unsigned hz) {
  if (hz < kLowestTone || !Open()) return;
  Stop();
  samples_ = SquareWaveSecond(hz, kRate);
  header_.assign(sizeof(WAVEHDR), 0);
  auto* header = reinterpret_cast<WAVEHDR*>(header_.data());
  header->lpData = reinterpret_cast<LPSTR>(samples_.data());
  header->dwBufferLength = static_cast<DWORD>(samples_.size() * 2);
  // Looped for far longer than any tone lasts between two calls.
  header->dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  header->dwLoops = 3600;
  const auto device = static_cast<HWAVEOUT>(device_);
  if (waveOutPrepareHeader(device, header, sizeof(WAVEHDR)) !=
      MMSYSERR_NOERROR) {
    return;
  }
  if (waveOutWrite(device, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    waveOutUnprepareHeader(device, header, sizeof(WAVEHDR));
    return;
  }
  queued_ = true;
}

void WinSpeaker::NoSound() { Stop(); }

}  // namespace platform::win32
