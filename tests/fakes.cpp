#include "fakes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "driver/run_program.h"
#include "runtime/halt.h"

namespace fakes {
namespace {

// Sets `name` to `value`, or unsets it for nullopt.
void SetEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value ? value->c_str() : "");  // "" unsets it
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

EnvScope::EnvScope(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  SetEnv(name_, value);
}

EnvScope::~EnvScope() { SetEnv(name_, saved_); }

void FakeConsole::Write(std::string_view pc_bytes,
                        const platform::TextColours& colours) {
  pieces.push_back({Piece::Text, std::string(pc_bytes), colours});
}

void FakeConsole::WriteGlyphs(std::string_view pc_bytes,
                              const platform::TextColours& colours) {
  pieces.push_back({Piece::Text, std::string(pc_bytes), colours, true});
}

void FakeConsole::Clear(const platform::TextColours& colours) {
  pieces.push_back({Piece::Clear, {}, colours});
}

void FakeConsole::WriteRaw(std::string_view ascii) {
  pieces.push_back({Piece::Raw, std::string(ascii), {}});
}

std::string FakeConsole::Transcript() const {
  std::string all;
  for (const Piece& p : pieces) all += p.text;
  return all;
}

platform::TextColours FakeConsole::ColoursOf(std::string_view text) const {
  for (const Piece& p : pieces) {
    if (p.text.find(text) != std::string::npos) return p.colours;
  }
  return {-2, -2, false};
}

bool FakeConsole::Cleared() const {
  for (const Piece& p : pieces) {
    if (p.kind == Piece::Clear) return true;
  }
  return false;
}

void FakeClock::Delay(unsigned ms) {
  delays.push_back(ms);
  now_ms += ms;
}

platform::TimeOfDay FakeClock::Now() {
  const uint64_t in_day = now_ms % (24ull * 3600 * 1000);
  platform::TimeOfDay t;
  t.hour = static_cast<uint8_t>(in_day / 3600000);
  t.minute = static_cast<uint8_t>(in_day / 60000 % 60);
  t.second = static_cast<uint8_t>(in_day / 1000 % 60);
  t.hundredths = static_cast<uint8_t>(in_day / 10 % 100);
  return t;
}

uint64_t FakeClock::TotalDelay() const {
  uint64_t total = 0;
  for (unsigned d : delays) total += d;
  return total;
}

void FakeClock::SetSeconds(double seconds) {
  now_ms = static_cast<uint64_t>(seconds * 1000 + 0.5);
}

void FakeSpeaker::Sound(unsigned hz) {
  if (hz > 18) tones.push_back({hz, clock_.now_ms});
}

void FakeSpeaker::NoSound() { tones.push_back({0, clock_.now_ms}); }

ScratchDir::ScratchDir() : saved_cwd_(std::filesystem::current_path()) {
  // A new directory of a random name, as mkdtemp makes one; the same on
  // every host.
  std::random_device seed;
  std::mt19937_64 pick(seed());
  const auto base = std::filesystem::temp_directory_path();
  std::error_code failed;
  do {
    path_ = base / ("parvex12-test-" + std::to_string(pick() % 100000000));
  } while (!std::filesystem::create_directory(path_, failed) && !failed);
}

ScratchDir::~ScratchDir() {
  std::filesystem::current_path(saved_cwd_);
  std::error_code ignored;
  // Give back write permission that a test took away, so the tree can go.
  for (auto& entry :
       std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(),
                                 std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Put(const std::string& name, std::string_view bytes) const {
  const auto file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDir::Get(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool ScratchDir::Exists(const std::string& name) const {
  return std::filesystem::exists(path_ / name);
}

std::vector<std::string> ScratchDir::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TestHost::TestHost() : saved_(platform::TheHost) {
  platform::TheHost.console = &console;
  platform::TheHost.clock = &clock;
  platform::TheHost.speaker = &speaker;
  platform::TheHost.display = &display;
  platform::TheHost.files = &files;
  platform::BreakSignal = 0;
  driver::ResetProgramState();
}

TestHost::~TestHost() {
  platform::TheHost = saved_;
  platform::BreakSignal = 0;
}

int RunDoor(const std::vector<std::string>& args) {
  std::vector<std::string> storage = {"parvex12"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return driver::RunProgram(static_cast<int>(storage.size()), argv.data());
}

char AbsentDrive(char preferred) {
#ifdef _WIN32
  auto absent = [](char letter) {
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    return GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
  };
  if (absent(preferred)) return preferred;
  for (char letter = 'Z'; letter >= 'A'; --letter) {
    if (absent(letter)) return letter;
  }
  return 0;
#else
  return preferred;  // one tree, no drives
#endif
}

int HaltCode(const std::function<void()>& step) {
  try {
    step();
  } catch (const runtime::HaltRequest& halt) {
    return halt.exit_code;
  }
  return -1;
}

#ifndef _WIN32
int ExitCodeUnderFileSizeLimit(rlim_t limit, const std::function<int()>& step) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    _exit(step() & 0xFF);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
#endif

#ifndef _WIN32
void RefuseUnnamedFiles() {
  platform::posix::Sys.open = [](const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return platform::posix::kRealSyscalls.open(path, flags, mode);
  };
}
#endif

}  // namespace fakes
