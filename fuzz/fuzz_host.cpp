#include "fuzz_host.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/run_program.h"
#include "fakes.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/speaker.h"
#include "runtime/io_result.h"

namespace fuzz {
namespace {

class TextConsole : public platform::Console {
 public:
  std::string text;
  void Write(std::string_view pc_bytes, const platform::TextColours&) override {
    text += pc_bytes;
  }
  void WriteGlyphs(std::string_view pc_bytes,
                   const platform::TextColours&) override {
    text += pc_bytes;
  }
  void Clear(const platform::TextColours&) override {}
  void WriteRaw(std::string_view ascii) override { text += ascii; }
  void Finish() override {}
};

class SilentSpeaker : public platform::Speaker {
 public:
  void Sound(unsigned) override {}
  void NoSound() override {}
};

struct FuzzHost {
  TextConsole console;
  fakes::FakeClock clock;  // never sleeps: a wait costs an input nothing
  SilentSpeaker speaker;
  // The real DOS files, as the fakes' test host has them.
  decltype(fakes::TestHost::files) files;
  std::filesystem::path scratch;
};

FuzzHost* TheFuzzHost = nullptr;

void RemoveScratch() {
  if (TheFuzzHost == nullptr) return;
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(TheFuzzHost->scratch, ignored);
}

}  // namespace

void InstallFuzzHost() {
  if (TheFuzzHost != nullptr) return;
  TheFuzzHost = new FuzzHost;
  std::string pattern =
      (std::filesystem::temp_directory_path() / "parvex12-fuzz-XXXXXX")
          .string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("no scratch directory");
  TheFuzzHost->scratch = pattern;
  std::filesystem::current_path(TheFuzzHost->scratch);
  std::atexit(RemoveScratch);
  platform::TheHost.console = &TheFuzzHost->console;
  platform::TheHost.clock = &TheFuzzHost->clock;
  platform::TheHost.speaker = &TheFuzzHost->speaker;
  platform::TheHost.files = &TheFuzzHost->files;
}

void ResetRunState() {
  platform::BreakSignal = 0;
  driver::ResetProgramState();
  runtime::Io = {};
  TheFuzzHost->console.text.clear();
  TheFuzzHost->clock.delays.clear();
}

const std::string& ConsoleText() { return TheFuzzHost->console.text; }

void PutFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + name);
}

std::string GetFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzz
