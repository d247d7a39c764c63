#pragma once
// Fakes of the host services, and a scratch directory, for in-process tests.

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/host.h"
#ifdef _WIN32
#include "platform/win32/dos_files_win32.h"
#else
#include "platform/posix/dos_files_posix.h"
#include "platform/posix/syscalls.h"
#endif
#include "platform/speaker.h"

namespace fakes {

/// Records what the program writes, with the colours it was written in.
class FakeConsole : public platform::Console {
 public:
  struct Piece {
    enum Kind { Text, Clear, Raw } kind;
    std::string text;
    platform::TextColours colours;
    bool glyphs = false;  // bytes from a file, each shown as its glyph
  };
  std::vector<Piece> pieces;
  bool finished = false;

  void Write(std::string_view pc_bytes,
             const platform::TextColours& colours) override;
  void WriteGlyphs(std::string_view pc_bytes,
                   const platform::TextColours& colours) override;
  void Clear(const platform::TextColours& colours) override;
  void WriteRaw(std::string_view ascii) override;
  void Finish() override { finished = true; }

  /// Every text and raw piece, in order, as one string.
  std::string Transcript() const;
  /// The colours in force for the first piece that contains `text`.
  platform::TextColours ColoursOf(std::string_view text) const;
  bool Cleared() const;
};

/// A clock that never sleeps: each delay moves the time of day on.
class FakeClock : public platform::Clock {
 public:
  uint64_t now_ms = 12ull * 3600 * 1000;  // noon
  std::vector<unsigned> delays;

  void Delay(unsigned ms) override;
  platform::TimeOfDay Now() override;
  uint64_t TotalDelay() const;
  /// Sets the time of day to `seconds` since midnight.
  void SetSeconds(double seconds);
};

/// Records each tone with the fake time at which it started; 0 Hz is silence.
class FakeSpeaker : public platform::Speaker {
 public:
  struct Tone {
    unsigned hz;
    uint64_t at_ms;
  };
  explicit FakeSpeaker(FakeClock& clock) : clock_(clock) {}
  std::vector<Tone> tones;
  void Sound(unsigned hz) override;
  void NoSound() override;

 private:
  FakeClock& clock_;
};

/// A fresh temporary directory; the working directory is restored at the end.
/// Sets the environment variable `name` to `value` (unsets it for nullopt)
/// until the end of the scope, then puts back what was there.
class EnvScope {
 public:
  EnvScope(std::string name, const std::optional<std::string>& value);
  ~EnvScope();
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }
  /// Writes `bytes` to `name` below the directory (creating folders).
  void Put(const std::string& name, std::string_view bytes) const;
  /// The bytes of `name` below the directory.
  std::string Get(const std::string& name) const;
  bool Exists(const std::string& name) const;
  /// The names directly in the directory, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path saved_cwd_;
};

/// Records how the graphics display is used and keeps the frame last shown.
class FakeDisplay : public platform::Display {
 public:
  int entered = 0;
  int left = 0;
  int shown = 0;
  int shown_at_refresh = 0;  // `shown` at the last Refresh
  bool in_graphics = false;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> frame;
  bool shows_pictures = true;  // false: as the real display when redirected

  void Enter() override {
    ++entered;
    in_graphics = true;
  }
  void SetFrame(const uint8_t* pixels, int w, int h) override {
    ++shown;
    width = w;
    height = h;
    frame.assign(pixels, pixels + static_cast<std::size_t>(w) * h);
  }
  void Refresh() override { shown_at_refresh = shown; }
  bool ShowsPictures() const override { return shows_pictures; }
  void Leave() override {
    if (in_graphics) ++left;
    in_graphics = false;
  }
  /// The colour last shown at (x, y); -1 off the frame.
  int At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return frame[static_cast<std::size_t>(y) * width + x];
  }
};

/// Installs the fakes and the real DOS files, and resets every module's state;
/// restores the previous host at the end.
class TestHost {
 public:
  TestHost();
  ~TestHost();
  FakeConsole console;
  FakeClock clock;
  FakeSpeaker speaker{clock};
  FakeDisplay display;
#ifdef _WIN32
  platform::win32::WinDosFiles files;
#else
  platform::posix::PosixDosFiles files;
#endif

 private:
  platform::Host saved_;
};

/// Runs the program's entry point with `args` (without the program name).
int RunDoor(const std::vector<std::string>& args);

/// The exit code of the run that `step` ends; -1 when it returns.
int HaltCode(const std::function<void()>& step);

#ifndef _WIN32
/// Runs `step` in a forked child whose files cannot grow past `limit` bytes,
/// with SIGXFSZ ignored, so that a write past the limit fails as on a full
/// disk. The child's exit code (the low 8 bits of what `step` returns), or -1
/// when it did not exit.
int ExitCodeUnderFileSizeLimit(rlim_t limit, const std::function<int()>& step);

/// Puts the system-call table back as it was when the scope began, however
/// a test with injected faults ends.
struct SyscallsScope {
  platform::posix::Syscalls saved = platform::posix::Sys;
  ~SyscallsScope() { platform::posix::Sys = saved; }
};

/// Makes the file system refuse unnamed files (O_TMPFILE), as some do, so
/// that a replacement has a temporary name; under a SyscallsScope.
void RefuseUnnamedFiles();
#endif

/// A drive letter that names no drive: `preferred` on a host without drive
/// letters, or where it names none; else the last letter from Z down that
/// names none (0 when every letter is a drive).
char AbsentDrive(char preferred);

/// Stands for another machine's graphics hardware for one test.
struct HardwareScope {
  graph::GraphHardware saved = graph::Hardware;
  explicit HardwareScope(graph::GraphHardware h) { graph::Hardware = h; }
  ~HardwareScope() { graph::Hardware = saved; }
};

}  // namespace fakes
