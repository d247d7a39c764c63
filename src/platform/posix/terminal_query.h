#pragma once
// Asking the sysop's terminal what it can show: what its name and the
// environment tell, and the questions it answers on its input. Every answer
// is read back, also one that comes late, so none is left for the shell;
// keys typed meanwhile are put back in their order.

#include <termios.h>

#include <string>
#include <string_view>

#include "platform/posix/terminal_picture.h"

namespace platform::posix {

/// What is known of the terminal as graphics starts.
struct TerminalFacts {
  bool output_is_terminal = false;
  std::string term;                 // TERM, empty when unset
  bool inside_multiplexer = false;  // tmux or screen
  bool kitty = false;               // from chafa's terminal database
  bool iterm2 = false;
  bool sixels_known = false;
  bool sixels_answered = false;  // the terminal's DA1 reply names sixels
  bool direct_colour = false;
  bool colours_256 = false;
};

/// The mode for a terminal with `facts`.
PictureMode PickMode(const TerminalFacts& facts);

/// Whether the terminal must be asked about sixels: pixel modes are possible
/// and the database knows of none.
bool NeedsSixelQuestion(const TerminalFacts& facts);

/// tmux or screen, from TERM and the TMUX variable; they show no pixel images.
bool InsideMultiplexer(std::string_view term, bool tmux_variable_set);

/// Fills the database fields of `facts` (kitty, iTerm2, known sixels, direct
/// and 256 colours) from chafa's terminal database and `envp`.
void AddDatabaseFacts(TerminalFacts& facts, char** envp);

/// Whether `replies` holds a primary device attributes reply
/// ("ESC[?63;1;2;4;…c") with parameter 4, sixel graphics.
bool Da1ReportsSixel(std::string_view replies);

/// Whether `replies` holds a complete DA1 reply.
bool HasDa1Reply(std::string_view replies);

/// Reads the cell size in pixels from a "ESC[6;height;widtht" reply.
bool ParseCellSize(std::string_view replies, int& width, int& height);

/// The questions, in one write: the cell size, the largest sixel picture
/// (XTSMGRAPHICS), the device attributes (DA1), and last a device status
/// report, which every terminal answers, in order, so that its answer
/// marks the end of all the others.
inline constexpr std::string_view kQuestions =
    "\x1b[16t\x1b[?2;1;0S\x1b[c\x1b[5n";

/// What came in on the terminal's input while it was asked: its answers,
/// taken apart, and everything else, which was typed.
struct TerminalInput {
  std::string typed;       // keys, in their order
  std::string unfinished;  // the start of a sequence still arriving
  bool status = false;     // the device status answer ("ESC[0n") came
  bool da1 = false;
  bool sixels = false;  // DA1 names sixel graphics
  int cell_width = 0;   // from "ESC[6;h;wt", 0 when not answered
  int cell_height = 0;
  int graphics_width = 0;  // from "ESC[?2;0;w;hS", 0 when not answered
  int graphics_height = 0;
};

/// Sorts `input` into answers and typed keys. A terminal answer (a DA1,
/// cell-size, XTSMGRAPHICS or status report) is taken out;
/// any other byte, escape sequences of keys included, counts as typed. A
/// sequence cut off at the end of `input` is kept in `unfinished`.
TerminalInput SortInput(std::string_view input);

/// Puts `keys` back into the terminal's input queue (TIOCSTI), as if typed
/// again; false when the system refuses it, and the keys are then lost.
bool PutBack(int tty_fd, std::string_view keys);

/// Writes kQuestions to the terminal `tty_fd` and reads its input, no
/// longer than 1 s, until the status answer comes. The terminal is raw
/// meanwhile and set to `after` at the end; typed keys are put back then.
/// Without the status answer, what is unfinished stays for DropLateAnswers.
TerminalInput AskTerminal(int tty_fd, const termios& after);

/// Reads what is waiting on the terminal's input without waiting for more,
/// after `earlier` (an unfinished sequence of an earlier read), drops the
/// answers among it and puts the typed keys back. The terminal is set to
/// `after` at the end.
void DropLateAnswers(int tty_fd, const termios& after,
                     std::string_view earlier);

}  // namespace platform::posix
