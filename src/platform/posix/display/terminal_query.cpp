#include "platform/posix/display/terminal_query.h"

#include <chafa.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/posix/terminal_settings.h"

namespace platform::posix {
namespace {

// How long the terminal has to answer: a local terminal answers within a
// millisecond, one over a slow link in a few hundred.
constexpr auto kAnswerTime = std::chrono::milliseconds(1000);

// The numbers of a parameter list "1;2;4", at most `max` of them; false
// when a number is missing or too large.
bool Numbers(std::string_view params, int* values, int max, int& count) {
  count = 0;
  while (count < max) {
    const std::size_t semi = params.find(';');
    const std::string_view part = params.substr(0, semi);
    if (part.empty() || part.size() > 5) return false;
    int value = 0;
    for (const char c : part) value = value * 10 + (c - '0');
    values[count++] = value;
    if (semi == std::string_view::npos) return true;
    params.remove_prefix(semi + 1);
  }
  return params.empty();
}

bool IsParameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

// Takes the answer "ESC [ private params final" into `into`; false when it
// is no answer to one of the questions.
bool TakeAnswer(char marker, std::string_view params, char final,
                TerminalInput& into) {
  int values[8];
  int count = 0;
  const bool private_marker = marker == '?';
  if (marker == '=' && final == 'c') {
    // SyncTERM and its kin answer DA1 with their library's name, "CTerm",
    // in ASCII: a code page 437 terminal.
    into.da1 = true;
    if (params.starts_with("67;84;101;114;109")) into.cp437_terminal = true;
    return true;
  }
  if (marker == '=') return false;
  if (private_marker && final == 'c') {
    into.da1 = true;
    for (std::string_view rest = params; !rest.empty();) {
      const std::size_t semi = rest.find(';');
      if (rest.substr(0, semi) == "4") into.sixels = true;
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
    return true;
  }
  if (private_marker && final == 'S') {
    // XTSMGRAPHICS: item 2 (the sixel geometry), status 0, width, height;
    // the first answer is the current geometry, the second the largest.
    if (!Numbers(params, values, 4, count) || count < 2) return false;
    const int answer = into.geometry_answers++;
    if (count == 4 && values[0] == 2 && values[1] == 0 && values[2] > 0 &&
        values[3] > 0) {
      if (answer == 0) {
        into.geometry_width = values[2];
        into.geometry_height = values[3];
      } else if (answer == 1) {
        into.graphics_width = values[2];
        into.graphics_height = values[3];
      }
    }
    return true;
  }
  if (!private_marker && final == 't') {
    if (!Numbers(params, values, 3, count) || count != 3 || values[0] != 6) {
      return false;
    }
    if (values[1] > 0 && values[2] > 0) {
      into.cell_height = values[1];
      into.cell_width = values[2];
    }
    return true;
  }
  if (!private_marker && final == 'n' && (params == "0" || params == "3")) {
    into.status = true;
    return true;
  }
  return false;
}

}  // namespace

PictureMode PickMode(const TerminalFacts& facts) {
  if (!facts.output_is_terminal || facts.term.empty() || facts.term == "dumb") {
    return PictureMode::kNone;
  }
  // A BBS terminal: code page 437 blocks in its sixteen colours.
  if (facts.cp437_terminal) return PictureMode::kBlocks16;
  if (!facts.inside_multiplexer) {
    if (facts.kitty) return PictureMode::kKitty;
    if (facts.iterm2) return PictureMode::kIterm2;
    // Sixels are placed in pixels: without the cell size a picture could
    // reach past the window, or scroll it.
    if ((facts.sixels_known || facts.sixels_answered) &&
        facts.cell_size_known) {
      return PictureMode::kSixels;
    }
  }
  if (facts.direct_colour) return PictureMode::kBlocksTruecolor;
  if (facts.colours_256) return PictureMode::kBlocks256;
  return PictureMode::kBlocks16;
}

bool NeedsQuestions(const TerminalFacts& facts) {
  return PickMode(facts) != PictureMode::kNone && !facts.inside_multiplexer &&
         !facts.kitty && !facts.iterm2 &&
         !(facts.sixels_known && facts.cell_size_known);
}

bool Cp437TerminalName(std::string_view term) {
  return term.starts_with("syncterm");
}

bool InsideMultiplexer(std::string_view term, bool tmux_variable_set) {
  return tmux_variable_set || term.starts_with("screen") ||
         term.starts_with("tmux");
}

void AddDatabaseFacts(TerminalFacts& facts, char** envp) {
  ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
  facts.kitty = chafa_term_info_have_seq(
      info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1);
  facts.iterm2 =
      chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE);
  facts.sixels_known =
      chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS);
  facts.direct_colour =
      chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT);
  facts.colours_256 =
      chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256);
  chafa_term_info_unref(info);
}

TerminalInput SortInput(std::string_view input) {
  TerminalInput sorted;
  std::size_t i = 0;
  while (i < input.size()) {
    if (input[i] != '\x1b') {
      sorted.typed += input[i++];
      continue;
    }
    if (i + 1 == input.size()) {
      sorted.unfinished = input.substr(i);
      break;
    }
    if (input[i + 1] != '[') {
      sorted.typed += input.substr(i, 2);
      i += 2;
      continue;
    }
    std::size_t j = i + 2;
    const char marker = j < input.size() && (input[j] == '?' || input[j] == '=')
                            ? input[j]
                            : '\0';
    if (marker != '\0') ++j;
    const std::size_t params_at = j;
    while (j < input.size() && IsParameter(input[j])) ++j;
    if (j == input.size()) {
      sorted.unfinished = input.substr(i);
      break;
    }
    const std::string_view params = input.substr(params_at, j - params_at);
    if (!TakeAnswer(marker, params, input[j], sorted)) {
      sorted.typed += input.substr(i, j + 1 - i);
    }
    i = j + 1;
  }
  return sorted;
}

bool HasDa1Reply(std::string_view replies) { return SortInput(replies).da1; }

bool Da1ReportsSixel(std::string_view replies) {
  return SortInput(replies).sixels;
}

bool ParseCellSize(std::string_view replies, int& width, int& height) {
  const TerminalInput sorted = SortInput(replies);
  if (sorted.cell_width == 0) return false;
  width = sorted.cell_width;
  height = sorted.cell_height;
  return true;
}

bool PutBack(int tty_fd, std::string_view keys) {
  for (const char c : keys) {
    if (::ioctl(tty_fd, TIOCSTI, &c) != 0) return false;
  }
  return true;
}

bool PutBackAllowed() {
  // Tried on a pseudo-terminal of our own, so that nothing reaches the
  // caller's input. The kernel refuses a refused TIOCSTI with EIO before it
  // checks that the terminal is the caller's own (EPERM), which ours is.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  bool allowed = false;
  char name[128];
  if (::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
      ::ptsname_r(master, name, sizeof name) == 0) {
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
      const char c = '\0';
      allowed = ::ioctl(slave, TIOCSTI, &c) == 0 || errno == EPERM;
      ::close(slave);
    }
  }
  ::close(master);
  return allowed;
}

namespace {

// The terminal without echo and line editing, and reads that return at once,
// for reading its answers byte by byte as they come.
termios RawFrom(const termios& settings) {
  termios raw = settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool EndsWithStatus(std::string_view input) {
  return input.ends_with("\x1b[0n") || input.ends_with("\x1b[3n");
}

// Reads the terminal's input into `input` byte by byte until the status
// answer, the last of the answers, has come, each time waiting as long as
// `wait_ms` gives (a negative number: stop). One byte at a time, so that
// keys typed after the answers stay queued for whatever reads next.
template <typename WaitMs>
void ReadToStatus(int tty_fd, std::string& input, WaitMs wait_ms) {
  for (int ms; !EndsWithStatus(input) && (ms = wait_ms()) >= 0;) {
    pollfd wait = {tty_fd, POLLIN, 0};
    // A signal (a break, which is all that is handled by now) stops the
    // asking; what has not come yet counts as late.
    const int ready = ::poll(&wait, 1, ms);
    if (ready <= 0) return;
    char byte;
    if (::read(tty_fd, &byte, 1) != 1) return;
    input += byte;
  }
}

// After ReadToStatus: where keys can be put back, the keys typed after the
// answers are read too, so that all go back in their order; where they
// cannot, they stay unread, and only those among the answers are lost.
void ReadKeysAfter(int tty_fd, std::string& input, bool (*put_back_allowed)()) {
  int waiting = 0;
  const bool after = ::ioctl(tty_fd, FIONREAD, &waiting) == 0 && waiting > 0;
  if (!after || !put_back_allowed()) return;
  char buffer[256];
  for (ssize_t n; (n = ::read(tty_fd, buffer, sizeof buffer)) > 0;) {
    input.append(buffer, static_cast<std::size_t>(n));
  }
}

// The milliseconds left until `deadline`, -1 once it has passed.
int MsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : -1;
}

}  // namespace

TerminalInput AskTerminal(int tty_fd, const termios& after,
                          bool (*put_back_allowed)()) {
  SetTermios(tty_fd, RawFrom(after));
  TerminalInput sorted;
  // Keys typed before the questions come before the answers: reading the
  // answers reads them too. Where they cannot be put back, the terminal is
  // not asked and they stay where they are. Counted without line editing,
  // so that a line not yet ended counts too.
  int waiting = 0;
  if (::ioctl(tty_fd, FIONREAD, &waiting) == 0 && waiting > 0 &&
      !put_back_allowed()) {
    SetTermios(tty_fd, after);
    sorted.asked = false;
    return sorted;
  }
  std::string input;
  if (::write(tty_fd, kQuestions.data(), kQuestions.size()) ==
      static_cast<ssize_t>(kQuestions.size())) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    ReadToStatus(tty_fd, input, [&] { return MsUntil(deadline); });
    if (EndsWithStatus(input)) ReadKeysAfter(tty_fd, input, put_back_allowed);
  }
  sorted = SortInput(input);
  SetTermios(tty_fd, after);
  // Keys go back under the settings the program reads nothing with, so
  // they arrive as if typed now.
  std::string keys = sorted.typed;
  if (sorted.status) {
    keys += sorted.unfinished;
    sorted.unfinished.clear();
  }
  PutBack(tty_fd, keys);
  return sorted;
}

bool ReadLateAnswers(int tty_fd, const termios& after, std::string& unfinished,
                     std::chrono::steady_clock::time_point until,
                     bool (*put_back_allowed)()) {
  SetTermios(tty_fd, RawFrom(after));
  std::string input = unfinished;
  // After `until`, what is there is still read, without waiting for more.
  ReadToStatus(tty_fd, input, [&] { return std::max(0, MsUntil(until)); });
  if (EndsWithStatus(input)) ReadKeysAfter(tty_fd, input, put_back_allowed);
  const TerminalInput sorted = SortInput(input);
  SetTermios(tty_fd, after);
  std::string keys = sorted.typed;
  unfinished.clear();
  if (sorted.status) {
    // The start of an answer that never finished is dropped; a lone escape
    // was typed.
    if (!sorted.unfinished.starts_with("\x1b[")) keys += sorted.unfinished;
  } else {
    unfinished = sorted.unfinished;
  }
  PutBack(tty_fd, keys);
  return sorted.status;
}

}  // namespace platform::posix
