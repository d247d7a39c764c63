// The work of a complete run beyond its fixed waits, through the program's
// entry point with a clock that does not sleep; and how it grows with the
// size of the users file and of the log.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_bbs.h"
#include "fakes.h"
#include "platform/host.h"

namespace {

// A demo BBS of `records` users and a log of `log_bytes`, caller 0 upgraded.
class BenchBbs {
 public:
  BenchBbs(int records, off_t log_bytes) : log_bytes_(log_bytes) {
    std::string users;
    for (int i = 0; i < records; ++i) {
      users += demo::UserRecordBytes({"CALLER " + std::to_string(i), 10, 45}, i);
    }
    first_record_ = users.substr(0, users.size() / records);
    dir_.Put("sys/SFUSERS.DAT", users);
    // A large log is sparse but for its last 64 KiB of lines, which lie on
    // the disk as the end of a real log does: its size costs no disk, and
    // reading more than its tail would show.
    std::string tail;
    if (log_bytes > 0) {
      const std::string line = "SOMEONE Was Upgraded to a 20 Via The VORN\r\n";
      while (tail.size() < 65536) tail += line;
      tail.resize(65536 - 2);
      tail += "\r\n";
    }
    dir_.Put("sys/HeySysOp.Log", "");
    truncate(LogPath().c_str(), log_bytes - static_cast<off_t>(tail.size()));
    const int fd = ::open(LogPath().c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || ::write(fd, tail.data(), tail.size()) !=
                      static_cast<ssize_t>(tail.size())) {
      std::abort();
    }
    ::close(fd);
    Restore();
  }
  // Puts back what a run changes: the caller's record, the log's length and
  // the drop file. Everything is on the disk before the next run, whose own
  // flush would otherwise pay for it.
  void Restore() {
    const int fd = ::open((dir_.path() / "sys/SFUSERS.DAT").c_str(), O_WRONLY);
    if (fd < 0 || ::pwrite(fd, first_record_.data(), first_record_.size(), 0) !=
                      static_cast<ssize_t>(first_record_.size())) {
      std::abort();
    }
    ::close(fd);
    truncate(LogPath().c_str(), log_bytes_);
    dir_.Put("node1/SFDOORS.DAT", demo::DropFileBytes(0, "CALLER 0", 45, 10));
    ::sync();
  }
  std::vector<std::string> Args() const {
    return {"20", "30", (dir_.path() / "sys").string(),
            (dir_.path() / "node1").string()};
  }
  std::filesystem::path Node() const { return dir_.path() / "node1"; }
  std::filesystem::path LogPath() const { return dir_.path() / "sys/HeySysOp.Log"; }

 private:
  fakes::ScratchDir dir_;
  std::string first_record_;
  off_t log_bytes_;
};

void CompleteRun(benchmark::State& state, int records, off_t log_bytes) {
  BenchBbs bbs(records, log_bytes);
  for (auto _ : state) {
    state.PauseTiming();
    bbs.Restore();
    fakes::TestHost host;
    // As with the output redirected: a display that shows no picture, so
    // the title's calls are made and nothing is drawn.
    host.display.shows_pictures = false;
    std::filesystem::current_path(bbs.Node());
    state.ResumeTiming();
    const int code = fakes::RunDoor(bbs.Args());
    state.PauseTiming();
    if (code != 0) state.SkipWithError("the run did not complete");
    state.ResumeTiming();
  }
}

void BM_CompleteRun(benchmark::State& state) { CompleteRun(state, 4, 64); }
void BM_UsersFileRecords(benchmark::State& state) {
  CompleteRun(state, static_cast<int>(state.range(0)), 64);
}
void BM_LogBytes(benchmark::State& state) { CompleteRun(state, 4, state.range(0)); }

BENCHMARK(BM_CompleteRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UsersFileRecords)->Arg(1)->Arg(32768)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogBytes)->Arg(0)->Arg(1LL << 30)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
