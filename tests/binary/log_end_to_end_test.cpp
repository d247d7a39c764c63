// The built program's log step beside other nodes and signals, on a log that
// ends in a Ctrl-Z with older text after it: the log is always either as it
// was or completely new, and every run that ends with 0 has its line there.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bbs_fixture.h"
#include "binary_runner.h"
#include "fakes.h"

namespace log_e2e {
namespace {

using e2e::BinaryRun;
using e2e::Child;
using proof::Bbs;

// The bytes after the log's last line: a Ctrl-Z and older text, all within
// the last 128 bytes, so that the run cuts there.
const char kAfterTheMark[] =
    "\x1a"
    "old text after the mark\r\n";

std::string LogPath(const Bbs& bbs) {
  return (bbs.System() / "HeySysOp.Log").string();
}

std::string MarkedLog(const Bbs& bbs) { return bbs.OldLog() + kAfterTheMark; }

void PutLog(const Bbs& bbs, const std::string& bytes) {
  std::ofstream(LogPath(bbs), std::ios::binary | std::ios::trunc) << bytes;
}

// Writes the log with the mark and older text after its last line.
void PutMarkedLog(const Bbs& bbs) { PutLog(bbs, MarkedLog(bbs)); }

std::string Line(const Bbs& bbs, int caller) {
  return bbs.users().at(static_cast<std::size_t>(caller)).name +
         " Was Upgraded to a " + std::to_string(proof::kNewLevel) +
         " Via The VORN\r\n";
}

// The log is its old lines, the mark cut off, then whole lines only.
void ExpectLinesAfterTheCut(const Bbs& bbs) {
  const std::string log = bbs.Log();
  ASSERT_EQ(log.rfind(bbs.OldLog(), 0), 0u) << log;
  static const std::regex lines(
      "(CALLER [0-9]+ Was Upgraded to a 20 Via The VORN\r\n)+");
  EXPECT_TRUE(std::regex_match(log.substr(bbs.OldLog().size()), lines)) << log;
}

// strace's options for the calls on the log of `bbs`, and `more`.
std::vector<std::string> OnTheLog(const Bbs& bbs,
                                  std::vector<std::string> more) {
  std::vector<std::string> options = {"-P", LogPath(bbs)};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// The trace of a flock that another node holds (the only calls traced).
constexpr char kGuardRefused[] = "= -1 EAGAIN";

// Each test names a lock-directory base of its own that does not exist, so
// that no run meets dosemu2's lock directories of this machine.
class LogStep : public ::testing::Test {
 protected:
  fakes::ScratchDir base_dir;
  fakes::EnvScope base{"PARVEX12_TEST_LOCK_DIR_BASE",
                       (base_dir.path() / "absent").string()};
};

// Node B stops at a point of its log step; node A then comes to the log and,
// where B holds the guard, waits for it, and B goes on once A has been
// refused (or has finished). Both lines are in the log: between two calls
// B never lets another node's line fall between its read of the tail and
// its cut, nor between the cut and its line.
TEST_F(LogStep, NodeStoppedInItsLogStepKeepsTheOtherNodesLine) {
  const struct {
    const char* what;
    const char* inject;
  } points[] = {
      // A signal that strace injects at a call arrives when the call
      // returns: this one is right after the flock released after the read
      // of the tail, where a node that cut under a guard of its own would
      // stand before its cut.
      {"after its read of the tail", "inject=flock:signal=SIGSTOP:when=4"},
      {"at its read of the tail", "inject=read:signal=SIGSTOP:when=1"},
      {"at its write of the line", "inject=write:signal=SIGSTOP:when=1"},
      {"at its flush", "inject=fdatasync:signal=SIGSTOP:when=1"},
  };
  for (const auto& point : points) {
    SCOPED_TRACE(point.what);
    Bbs bbs(3);
    PutMarkedLog(bbs);
    Child b = e2e::SpawnTraced(
        OnTheLog(bbs, {"-e", "trace=flock,read,write,fdatasync", "-e",
                       point.inject}),
        e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1));
    std::string b_trace;
    const bool stopped = e2e::WaitForTrace(b, "stopped by SIGSTOP", b_trace);
    Child a = e2e::SpawnTraced(OnTheLog(bbs, {"-e", "trace=flock"}),
                               e2e::FastBinaryPath(), bbs.Args(2), bbs.Node(2));
    std::string a_trace;
    // Refused while B holds the guard, or done.
    e2e::WaitForTrace(a, kGuardRefused, a_trace);
    if (stopped) e2e::SignalGroup(b, SIGCONT);
    const BinaryRun run_b = e2e::Collect(b);
    const BinaryRun run_a = e2e::Collect(a);
    EXPECT_EQ(run_b.exit_code, 0) << run_b.output;
    EXPECT_EQ(run_a.exit_code, 0) << run_a.output;
    EXPECT_EQ(bbs.LogLines(1), 1);
    EXPECT_EQ(bbs.LogLines(2), 1);
    ExpectLinesAfterTheCut(bbs);
    EXPECT_EQ(bbs.Log().size(),
              bbs.OldLog().size() + Line(bbs, 1).size() + Line(bbs, 2).size());
  }
}

// Node A runs under a file-size limit that takes only part of its line, and
// stops before it takes that part back; node B comes to the log meanwhile
// and, where A holds the guard, waits for it. A's part goes, B's line stays:
// the check that A's bytes are still the file's last and the cut are made
// under the guard.
TEST_F(LogStep, PartialLineTakenBackKeepsTheLineOfTheNextNode) {
  const struct {
    const char* what;
    const char* inject;
  } points[] = {
      // The second write is the one the limit refuses (the first put part
      // of the line).
      {"after the refused write", "inject=write:signal=SIGSTOP:when=2"},
      // Where a node that took its part back after its write's guard would
      // stand: right after that guard's release.
      {"after the guard of its write", "inject=flock:signal=SIGSTOP:when=6"},
  };
  for (const auto& point : points) {
    SCOPED_TRACE(point.what);
    Bbs bbs(3);
    // A log far longer than the users file and the drop file, so that the
    // limit stops only the log's line.
    const std::string log = bbs.OldLog() + std::string(4000, 'x') + "\r\n";
    PutLog(bbs, log);
    std::vector<std::string> a_args = {
        "--fsize=" + std::to_string(log.size() + 10), e2e::FastBinaryPath()};
    for (const std::string& arg : bbs.Args(1)) a_args.push_back(arg);
    Child a = e2e::SpawnTraced(
        OnTheLog(bbs, {"-e", "trace=write,flock", "-e", point.inject}),
        "/usr/bin/prlimit", a_args, bbs.Node(1));
    std::string a_trace;
    const bool stopped = e2e::WaitForTrace(a, "stopped by SIGSTOP", a_trace);
    Child b = e2e::SpawnTraced(OnTheLog(bbs, {"-e", "trace=flock"}),
                               e2e::FastBinaryPath(), bbs.Args(2), bbs.Node(2));
    std::string b_trace;
    e2e::WaitForTrace(b, kGuardRefused, b_trace);
    if (stopped) e2e::SignalGroup(a, SIGCONT);
    const BinaryRun run_a = e2e::Collect(a);
    const BinaryRun run_b = e2e::Collect(b);
    EXPECT_EQ(run_a.exit_code, 1) << run_a.output;
    EXPECT_NE(run_a.output.find("Problem Closing HeySysOp Log"),
              std::string::npos)
        << run_a.output;
    EXPECT_EQ(run_b.exit_code, 0) << run_b.output;
    EXPECT_TRUE(bbs.Log() == log + Line(bbs, 2))
        << bbs.Log().substr(log.size() - 2);
  }
}

// The calls a run makes on the log, in order, each as its name and how many
// calls of that name came before it and it: strace's `when`.
std::vector<std::pair<std::string, int>> CallsOnTheLog() {
  Bbs bbs(3);
  PutMarkedLog(bbs);
  Child run = e2e::SpawnTraced(OnTheLog(bbs, {}), e2e::FastBinaryPath(),
                               bbs.Args(1), bbs.Node(1));
  std::string trace;
  e2e::WaitForTrace(run, "\x01", trace);  // to the end of the report
  EXPECT_EQ(e2e::Collect(run).exit_code, 0);
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> seen;
  std::istringstream lines(trace);
  static const std::regex call("^(\\[pid +[0-9]+\\] )?([a-z0-9_]+)\\(");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    const std::string name = m[2];
    calls.push_back({name, ++seen[name]});
  }
  return calls;
}

class BreakInTheLogStep : public LogStep,
                          public ::testing::WithParamInterface<int> {};

// A break (or a kill) at each call the log step makes on the log: the run
// ends with 255 (killed: 137) or 0, and the log is as it was or completely
// new; a run that ends with 0 has its line.
TEST_P(BreakInTheLogStep, LeavesTheLogOldOrNew) {
  const int signal = GetParam();
  const auto calls = CallsOnTheLog();
  ASSERT_GE(calls.size(), 5u);
  Bbs bbs(3);
  int old = 0, complete = 0;
  for (const auto& [name, when] : calls) {
    SCOPED_TRACE(name + " " + std::to_string(when));
    bbs.Restore();
    PutMarkedLog(bbs);
    Child run = e2e::SpawnTraced(
        OnTheLog(bbs,
                 {"-e", "inject=" + name + ":signal=" + std::to_string(signal) +
                            ":when=" + std::to_string(when)}),
        e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1));
    const BinaryRun done = e2e::Collect(run);
    const std::string log = bbs.Log();
    if (log == MarkedLog(bbs)) {
      ++old;
      EXPECT_NE(done.exit_code, 0);
    } else {
      ++complete;
      EXPECT_EQ(log, bbs.OldLog() + Line(bbs, 1));
    }
    const int broken = signal == SIGKILL ? 128 + SIGKILL : 255;
    EXPECT_TRUE(done.exit_code == 0 || done.exit_code == broken)
        << done.exit_code << done.output;
  }
  ::testing::Test::RecordProperty("old", old);
  ::testing::Test::RecordProperty("complete", complete);
}

INSTANTIATE_TEST_SUITE_P(Signals, BreakInTheLogStep,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           switch (info.param) {
                             case SIGTERM:
                               return std::string("SIGTERM");
                             case SIGINT:
                               return std::string("SIGINT");
                             case SIGHUP:
                               return std::string("SIGHUP");
                             default:
                               return std::string("SIGKILL");
                           }
                         });

// Eight nodes finish at once, round after round, on a log that ends in a
// Ctrl-Z: every node that ends with 0 has its line, and the log holds whole
// lines only.
TEST_F(LogStep, EightNodesAtOnceOnALogEndingInCtrlZ) {
  constexpr int kNodes = 8;
  Bbs bbs(kNodes);
  for (int round = 0; round < 4; ++round) {
    bbs.Restore();
    PutMarkedLog(bbs);
    std::vector<Child> children;
    for (int caller = 0; caller < kNodes; ++caller) {
      children.push_back(e2e::Spawn(e2e::FastBinaryPath(), bbs.Args(caller),
                                    bbs.Node(caller)));
    }
    for (int caller = 0; caller < kNodes; ++caller) {
      SCOPED_TRACE("round " + std::to_string(round) + " caller " +
                   std::to_string(caller));
      const BinaryRun run = e2e::Collect(children[caller]);
      if (run.exit_code == 0) {
        EXPECT_EQ(bbs.LogLines(caller), 1);
      } else {
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_NE(run.output.find("In Use"), std::string::npos) << run.output;
        EXPECT_EQ(bbs.LogLines(caller), 0);
      }
    }
    ExpectLinesAfterTheCut(bbs);
  }
}

}  // namespace
}  // namespace log_e2e
