// The work of a complete run beyond its fixed waits, through the program's
// entry point with a clock that does not sleep; and how it grows with the
// size of the users file and of the log.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_bbs.h"
#include "fakes.h"

namespace {

// A demo BBS of `records` users and a log of `log_bytes`, caller 1 upgraded.
class BenchBbs {
 public:
  BenchBbs(int records, off_t log_bytes) : log_bytes_(log_bytes) {
    for (int i = 0; i < records; ++i) {
      users_ += demo::UserRecordBytes({"CALLER " + std::to_string(i), 10, 45}, i);
    }
    Restore();
  }
  void Restore() {
    dir_.Put("sys/SFUSERS.DAT", users_);
    // A large log is sparse: its size costs no disk, and reading it would show.
    dir_.Put("sys/HeySysOp.Log", "");
    if (log_bytes_ > 0) {
      truncate((dir_.path() / "sys/HeySysOp.Log").c_str(), log_bytes_);
    }
    dir_.Put("node1/SFDOORS.DAT", demo::DropFileBytes(1, "CALLER 1", 45, 10));
  }
  std::vector<std::string> Args() const {
    return {"20", "30", (dir_.path() / "sys").string(),
            (dir_.path() / "node1").string()};
  }
  std::filesystem::path Node() const { return dir_.path() / "node1"; }

 private:
  fakes::ScratchDir dir_;
  std::string users_;
  off_t log_bytes_;
};

void CompleteRun(benchmark::State& state, int records, off_t log_bytes) {
  BenchBbs bbs(records, log_bytes);
  for (auto _ : state) {
    state.PauseTiming();
    bbs.Restore();
    fakes::TestHost host;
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
