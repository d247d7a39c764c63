#include "platform/posix/plugin_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "fakes.h"

namespace platform::posix {
namespace {

// Everything readable from `fd` now, without waiting for more.
std::string Drain(int fd) {
  std::string out;
  char buffer[4096];
  pollfd ready = {fd, POLLIN, 0};
  while (poll(&ready, 1, 0) > 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(Plugins, BothAreFoundBesideTheProgramInTheBuildTree) {
  const Parvex12DisplayPlugin* display = DisplayPlugin();
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->version, kPluginVersion);
  const Parvex12TonesPlugin* tones = TonesPlugin();
  ASSERT_NE(tones, nullptr);
  EXPECT_EQ(tones->version, kPluginVersion);
  EXPECT_EQ(tones->tones_open("no-such-pcm"), nullptr);
}

// A plugin runs with the program's rights (root's, for many BBSes): it is
// taken only from where no one else can put one.
TEST(OpenTrustedPlugin, OnlyWhatNoOneButRootOrTheOwnerCanChange) {
  const uid_t me = geteuid();
  // Root gives files away, so it also tries other owners; others try their
  // own files only.
  const uid_t owner = me == 0 ? 4321 : me;
  const uid_t stranger = 1234;
  struct Row {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner;
    mode_t file_mode;
    uid_t file_owner;
    bool link;  // the plugin's name a symbolic link to a good file
    bool trusted;
  };
  const Row rows[] = {
      {"the owner's, 0755", 0755, owner, 0755, owner, false, true},
      {"the owner's, read-only", 0555, owner, 0444, owner, false, true},
      {"root's", 0755, 0, 0644, 0, false, true},
      {"a folder its group can write", 0775, owner, 0755, owner, false, false},
      {"a folder anyone can write", 0777, owner, 0755, owner, false, false},
      {"a folder like /tmp", 01777, 0, 0755, owner, false, false},
      {"a plugin its group can write", 0755, owner, 0775, owner, false, false},
      {"a plugin anyone can write", 0755, owner, 0666, owner, false, false},
      {"a folder of another user", 0755, stranger, 0755, owner, false, false},
      {"a plugin of another user", 0755, owner, 0755, stranger, false, false},
      {"a symbolic link", 0755, owner, 0755, owner, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const bool gives_away = row.folder_owner != me || row.file_owner != me;
    if (gives_away && me != 0) continue;
    fakes::ScratchDir dir;
    const std::string folder = (dir.path() / "plugins").string();
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    dir.Put("plugins/good.so", "plugin");
    dir.Put("plugins/planted.so", "plugin");
    const std::string file = folder + "/planted.so";
    if (row.link) {
      ASSERT_EQ(unlink(file.c_str()), 0);
      ASSERT_EQ(symlink("good.so", file.c_str()), 0);
    }
    ASSERT_EQ(lchown(file.c_str(), row.file_owner, static_cast<gid_t>(-1)), 0);
    if (!row.link) {
      ASSERT_EQ(chmod(file.c_str(), row.file_mode), 0);
    }
    ASSERT_EQ(chown(folder.c_str(), row.folder_owner, static_cast<gid_t>(-1)),
              0);
    ASSERT_EQ(chmod(folder.c_str(), row.folder_mode), 0);
    const int fd = OpenTrustedPlugin(folder + "/", "planted.so", owner);
    EXPECT_EQ(fd >= 0, row.trusted);
    if (fd >= 0) close(fd);
    chmod(folder.c_str(), 0755);
  }
}

TEST(PictureWanted, OnlyATerminalWithAUsefulTerm) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  struct Row {
    bool terminal;
    std::optional<std::string> term;
    bool want;
  };
  const Row rows[] = {
      {true, "xterm-256color", true}, {true, "linux", true},
      {true, "dumb", false},          {true, "", false},
      {true, std::nullopt, false},    {false, "xterm-256color", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.terminal ? "terminal, " : "pipe, ") +
                 row.term.value_or("(unset)"));
    const fakes::EnvScope term("TERM", row.term);
    EXPECT_EQ(PictureWanted(row.terminal ? slave : pipe_fds[1]), row.want);
  }
  close(master);
  close(slave);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST(PluginDisplay, RedirectedShowsNothingAndWritesNothing) {
  const fakes::EnvScope term("TERM", "xterm-256color");
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  {
    PluginDisplay display(pipe_fds[1]);
    display.PrepareInBackground();
    display.Enter();
    EXPECT_FALSE(display.ShowsPictures());
    const uint8_t pixels[4] = {1, 2, 3, 4};
    display.SetFrame(pixels, 2, 2);
    display.Refresh();
    display.Leave();
  }
  close(pipe_fds[1]);
  EXPECT_EQ(Drain(pipe_fds[0]), "");
  close(pipe_fds[0]);
}

// On a terminal, in a child whose controlling terminal it is, so that no
// question reaches the terminal the tests run in.
TEST(PluginDisplay, OnATerminalThePluginShowsTheAlternateScreen) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  const std::string slave_path = ttyname(slave);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    const int tty = open(slave_path.c_str(), O_RDWR);
    setenv("TERM", "xterm-256color", 1);
    PluginDisplay display(tty);
    display.PrepareInBackground();
    display.Enter();
    const bool shows = display.ShowsPictures();
    display.Leave();
    _exit(shows ? 0 : 3);
  }
  close(slave);
  std::string output;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, 10) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  output += Drain(master);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(output.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(output.find("\x1b[?1049l"), std::string::npos);
}

TEST(QuietThread, TakesNoSignals) {
  bool interrupt_blocked = false, term_blocked = false;
  std::thread thread = QuietThread([&] {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    interrupt_blocked = sigismember(&mask, SIGINT) == 1;
    term_blocked = sigismember(&mask, SIGTERM) == 1;
  });
  thread.join();
  EXPECT_TRUE(interrupt_blocked);
  EXPECT_TRUE(term_blocked);
  // and the calling thread's own mask is as it was
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGINT), 0);
}

}  // namespace
}  // namespace platform::posix
