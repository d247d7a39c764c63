// The door as a sysop's machine pays for it: whole processes of the built
// binary, started with posix_spawn and reaped with wait4, beside a static C
// program that does only the run's file work. Each figure is the median of
// the repetitions; every complete run gets a fresh demo BBS.
//
//   parvex12_process_bench [--reps N] [--real-waits] [--door PATH]
//
// A complete run uses the fast-waits build (every wait a fiftieth, 115 ms in
// all) and subtracts its waits; --real-waits runs the program itself and
// subtracts 5.75 s. --door runs another build of the same kind in place of
// this tree's, to compare two builds.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_bbs.h"

extern char** environ;

namespace {

// The program's fixed waits: 750, 3000, five tones of 100, 1000 and 500 ms.
constexpr double kWaitsMs = 5750;
constexpr int kFastDivisor = 50;

struct Sample {
  double wall_ms = 0;
  double cpu_ms = 0;
  double peak_kib = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
  double wall_ms, cpu_ms, peak_kib;
};

Figures Medians(const std::vector<Sample>& samples) {
  std::vector<double> wall, cpu, peak;
  for (const Sample& s : samples) {
    wall.push_back(s.wall_ms);
    cpu.push_back(s.cpu_ms);
    peak.push_back(s.peak_kib);
  }
  return {Median(wall), Median(cpu), Median(peak)};
}

double Ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

// How a run is started. posix_spawn (a vfork) costs the least time, but the
// peak memory the kernel reports for the child then includes this process's
// own; after a fork it includes only the few pages the child touches before
// its exec, as under /usr/bin/time.
enum Start { kSpawn, kFork };

// Runs `args` in `dir` with its output in `out_fd` (or on a fresh 80×24
// pseudo-terminal, its controlling terminal, when `out_fd` < 0, whose output
// is read and dropped), with `term` as TERM (unset when null); its wall time
// from the start to reaping, CPU time and peak resident memory.
Sample RunOnce(const std::vector<std::string>& args,
               const std::filesystem::path& dir, int out_fd, const char* term,
               Start how = kSpawn) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "TERM=", 5) != 0) env_text.push_back(*e);
  }
  if (term != nullptr) env_text.push_back(std::string("TERM=") + term);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);

  // The slave stays open here until the run is reaped, so that reading the
  // master never meets a terminal with no one on the other side.
  int master = -1, slave = -1;
  std::string slave_path;
  if (out_fd < 0) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::abort();
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    slave_path = ttyname(slave);
  }

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (how == kFork) {
    pid = fork();
    if (pid == 0) {
      // A session of its own whose controlling terminal is the slave, opened
      // after setsid, as a login shell's is.
      if (master >= 0) {
        setsid();
        out_fd = open(slave_path.c_str(), O_RDWR);
        dup2(out_fd, STDIN_FILENO);
      }
      dup2(out_fd, STDOUT_FILENO);
      dup2(out_fd, STDERR_FILENO);
      if (chdir(dir.c_str()) == 0) execve(argv[0], argv.data(), env.data());
      _exit(127);
    }
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (master >= 0) {
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                       slave_path.c_str(), O_RDWR, 0);
      posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, out_fd, STDERR_FILENO);
    }
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const int failed =
        posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (failed != 0) pid = -1;
  }
  if (pid < 0) {
    std::perror(argv[0]);
    std::exit(2);
  }
  int status = 0;
  rusage usage{};
  if (master >= 0) {
    // Read what the program shows until it ends, so it never waits for room.
    char buffer[65536];
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      pollfd ready = {master, POLLIN, 0};
      if (poll(&ready, 1, 2) > 0) read(master, buffer, sizeof buffer);
    }
  } else {
    wait4(pid, &status, 0, &usage);
  }
  const auto end = std::chrono::steady_clock::now();
  if (master >= 0) {
    close(master);
    close(slave);
  }
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && args.size() > 1)) {
    std::fprintf(stderr, "%s ended with status %d\n", argv[0], status);
    std::exit(2);
  }
  Sample s;
  s.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
  s.cpu_ms = Ms(usage.ru_utime) + Ms(usage.ru_stime);
  s.peak_kib = static_cast<double>(usage.ru_maxrss);
  return s;
}

// A fresh demo BBS in a temporary directory for each run.
class Bbs {
 public:
  Bbs() {
    char name[] = "/tmp/parvex12-process-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    root_ = name;
  }
  ~Bbs() { std::filesystem::remove_all(root_); }
  void Make() {
    std::filesystem::remove_all(root_);
    demo::MakeDemoBbs(root_, demo::DemoUsers(), 1);
    sync();  // the files of the last run are on the disk before this one
  }
  std::filesystem::path Sys() const { return root_ / "sys"; }
  std::filesystem::path Node() const { return root_ / "node1"; }

 private:
  std::filesystem::path root_;
};

void Row(const char* figure, double value, const char* unit, double reference) {
  if (reference > 0) {
    std::printf("%-52s %9.3f %-4s  reference %9.3f %-4s  ratio %6.2f\n", figure,
                value, unit, reference, unit, value / reference);
  } else {
    std::printf("%-52s %9.3f %s\n", figure, value, unit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 21;
  bool real_waits = false;
  const char* other_door = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--real-waits") == 0) {
      real_waits = true;
    } else if (std::strcmp(argv[i], "--door") == 0 && i + 1 < argc) {
      other_door = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--reps N] [--real-waits] [--door PATH]\n",
                   argv[0]);
      return 2;
    }
  }
  const std::string door = other_door != nullptr ? other_door
                           : real_waits           ? PARVEX12_BIN
                                                  : PARVEX12_FAST_BIN;
  const int divisor = real_waits ? 1 : kFastDivisor;
  const double waits = real_waits ? kWaitsMs : 115;
  const std::string reference = PARVEX12_REFERENCE_BIN;
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  Bbs bbs;

  // Complete runs alternate with the reference's, so that a slow moment of
  // the machine falls on both; the usage path runs back to back.
  const std::vector<std::string> door_run = {door, "20", "30", bbs.Sys(),
                                             bbs.Node()};
  const std::vector<std::string> ref_args = {reference, std::to_string(divisor),
                                             bbs.Sys(), bbs.Node()};
  std::vector<Sample> run, ref_run, usage, ref_usage, peak, ref_peak, terminal;
  for (int i = 0; i < reps; ++i) {
    bbs.Make();
    run.push_back(RunOnce(door_run, bbs.Node(), null_fd, "xterm-256color"));
    bbs.Make();
    ref_run.push_back(RunOnce(ref_args, bbs.Node(), null_fd, nullptr));
  }
  for (int i = 0; i < reps; ++i) {
    usage.push_back(RunOnce({other_door != nullptr ? door : PARVEX12_BIN}, bbs.Node(), null_fd, nullptr));
    ref_usage.push_back(RunOnce({reference}, bbs.Node(), null_fd, nullptr));
  }
  // Peak memory, from runs started by fork.
  for (int i = 0; i < std::min(reps, 5); ++i) {
    bbs.Make();
    peak.push_back(
        RunOnce(door_run, bbs.Node(), null_fd, "xterm-256color", kFork));
    bbs.Make();
    ref_peak.push_back(RunOnce(ref_args, bbs.Node(), null_fd, nullptr, kFork));
    bbs.Make();
    terminal.push_back(
        RunOnce(door_run, bbs.Node(), -1, "xterm-256color", kFork));
  }
  const Figures r = Medians(run), rr = Medians(ref_run), u = Medians(usage),
                ru = Medians(ref_usage), p = Medians(peak),
                rp = Medians(ref_peak), t = Medians(terminal);
  std::printf(
      "medians of %d runs; complete runs %s, %.0f ms of waits subtracted\n",
      reps, real_waits ? "of parvex12" : "of parvex12_fast_waits", waits);
  Row("complete run beyond its waits, wall", r.wall_ms - waits, "ms",
      rr.wall_ms - waits);
  Row("complete run, CPU", r.cpu_ms, "ms", rr.cpu_ms);
  Row("usage path (no arguments), wall", u.wall_ms, "ms", ru.wall_ms);
  Row("usage path, CPU", u.cpu_ms, "ms", ru.cpu_ms);
  Row("peak resident memory, redirected", p.peak_kib / 1024, "MB",
      rp.peak_kib / 1024);
  Row("peak resident memory, on an 80x24 xterm-256color pty", t.peak_kib / 1024,
      "MB", 0);
  return 0;
}
