#include "platform/posix/terminal_query.h"

#include <chafa.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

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
bool TakeAnswer(bool private_marker, std::string_view params, char final,
                TerminalInput& into) {
  int values[8];
  int count = 0;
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
    // XTSMGRAPHICS: item 2 (the graphics size), status 0, width, height.
    if (Numbers(params, values, 4, count) && count == 4 && values[0] == 2 &&
        values[1] == 0 && values[2] > 0 && values[3] > 0) {
      into.graphics_width = values[2];
      into.graphics_height = values[3];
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
  if (!facts.inside_multiplexer) {
    if (facts.kitty) return PictureMode::kKitty;
    if (facts.iterm2) return PictureMode::kIterm2;
    if (facts.sixels_known || facts.sixels_answered)
      return PictureMode::kSixels;
  }
  if (facts.direct_colour) return PictureMode::kBlocksTruecolor;
  if (facts.colours_256) return PictureMode::kBlocks256;
  return PictureMode::kBlocks16;
}

bool NeedsSixelQuestion(const TerminalFacts& facts) {
  return PickMode(facts) != PictureMode::kNone && !facts.inside_multiplexer &&
         !facts.kitty && !facts.iterm2 && !facts.sixels_known;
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
    const bool private_marker = j < input.size() && input[j] == '?';
    if (private_marker) ++j;
    const std::size_t params_at = j;
    while (j < input.size() && IsParameter(input[j])) ++j;
    if (j == input.size()) {
      sorted.unfinished = input.substr(i);
      break;
    }
    const std::string_view params = input.substr(params_at, j - params_at);
    if (!TakeAnswer(private_marker, params, input[j], sorted)) {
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

// Reads what the terminal has sent into `input`, each time waiting for more
// as long as `wait_ms` gives (a negative number: stop).
template <typename WaitMs>
void ReadInput(int tty_fd, std::string& input, WaitMs wait_ms) {
  for (int ms; (ms = wait_ms()) >= 0;) {
    pollfd wait = {tty_fd, POLLIN, 0};
    // A signal (a break, which is all that is handled by now) stops the
    // asking; what has not come yet counts as late.
    const int ready = ::poll(&wait, 1, ms);
    if (ready <= 0) return;
    char buffer[256];
    const ssize_t n = ::read(tty_fd, buffer, sizeof buffer);
    if (n <= 0) return;
    input.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

TerminalInput AskTerminal(int tty_fd, const termios& after) {
  SetTermios(tty_fd, RawFrom(after));
  std::string input;
  if (::write(tty_fd, kQuestions.data(), kQuestions.size()) ==
      static_cast<ssize_t>(kQuestions.size())) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    ReadInput(tty_fd, input, [&] {
      if (SortInput(input).status) return -1;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      return left.count() > 0 ? static_cast<int>(left.count()) : -1;
    });
  }
  TerminalInput sorted = SortInput(input);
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

void DropLateAnswers(int tty_fd, const termios& after,
                     std::string_view earlier) {
  SetTermios(tty_fd, RawFrom(after));
  std::string input(earlier);
  ReadInput(tty_fd, input, [] { return 0; });
  const TerminalInput sorted = SortInput(input);
  SetTermios(tty_fd, after);
  std::string keys = sorted.typed;
  // The start of an answer that never finished is dropped; a lone escape
  // was typed.
  if (!sorted.unfinished.starts_with("\x1b[")) keys += sorted.unfinished;
  PutBack(tty_fd, keys);
}

}  // namespace platform::posix
