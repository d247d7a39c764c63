#pragma once
// Asking the sysop's terminal what it can show: what its name and the
// environment tell, and the questions it answers on its input. Every answer
// is read back, also one that comes late, so none is left for the shell;
// keys typed meanwhile are put back in their order.

#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/posix/display/terminal_picture.h"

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
  bool cell_size_known = false;  // the cell's pixels, from the system or
                                 // the terminal's answers
  bool cp437_terminal = false;   // a code page 437 terminal (SyncTERM)
};

/// The mode for a terminal with `facts`.
PictureMode PickMode(const TerminalFacts& facts);

/// Whether the terminal must be asked: pixel modes are possible, and the
/// database knows of no sixels or the cell size in pixels is not known.
bool NeedsQuestions(const TerminalFacts& facts);

/// Whether TERM names a code page 437 terminal: SyncTERM's "syncterm".
bool Cp437TerminalName(std::string_view term);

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

/// The questions, in one write: the cell size, the current and the largest
/// sixel geometry (XTSMGRAPHICS; the current one is the window's pixels
/// where the cell-size question is not answered, as in xterm by default),
/// the device attributes (DA1), and last a device status report, which every
/// terminal answers, in order, so that its answer marks the end of all the
/// others.
inline constexpr std::string_view kQuestions =
    "\x1b[16t\x1b[?2;1;0S\x1b[?2;4;0S\x1b[c\x1b[5n";

/// What came in on the terminal's input while it was asked: its answers,
/// taken apart, and everything else, which was typed.
struct TerminalInput {
  std::string typed;       // keys, in their order
  std::string unfinished;  // the start of a sequence still arriving
  bool asked = true;       // false: keys were waiting, nothing was asked
  bool status = false;     // the device status answer ("ESC[0n") came
  bool da1 = false;
  bool sixels = false;          // DA1 names sixel graphics
  bool cp437_terminal = false;  // DA1 "ESC[=67;84;101;114;109;…c" (CTerm)
  int cell_width = 0;           // from "ESC[6;h;wt", 0 when not answered
  int cell_height = 0;
  int geometry_answers = 0;  // XTSMGRAPHICS answers so far
  int geometry_width = 0;    // the first "ESC[?2;0;w;hS": the current
  int geometry_height = 0;   // sixel geometry, 0 when not answered
  int graphics_width = 0;    // the second: the largest sixel picture
  int graphics_height = 0;
};

/// Sorts `input` into answers and typed keys. A terminal answer (a DA1 of
/// either form, cell-size, XTSMGRAPHICS or status report) is taken out;
/// any other byte, escape sequences of keys included, counts as typed. A
/// sequence cut off at the end of `input` is kept in `unfinished`.
TerminalInput SortInput(std::string_view input);

/// Puts `keys` back into the terminal's input queue (TIOCSTI), as if typed
/// again; false when the system refuses it, and the keys are then lost.
bool PutBack(int tty_fd, std::string_view keys);

/// Whether the system lets PutBack put keys back (Linux refuses it where
/// dev.tty.legacy_tiocsti is 0, unless the program may administer the
/// system); tried on a pseudo-terminal of its own.
bool PutBackAllowed();

/// Writes kQuestions to the terminal `tty_fd` and reads its input, no
/// longer than 1 s, up to the status answer; keys typed after it are read
/// too only where they can be put back, so that all keep their order. The
/// terminal is raw meanwhile and set to `after` at the end; typed keys
/// are put back then. When keys typed earlier are waiting
/// and `put_back_allowed` says they could not be put back, nothing is asked
/// (`asked` false). Without the status answer, what is unfinished stays for
/// ReadLateAnswers.
TerminalInput AskTerminal(int tty_fd, const termios& after,
                          bool (*put_back_allowed)() = PutBackAllowed);

/// Reads the answers still to come, after `unfinished` (the start of one
/// from an earlier read), waiting for them until `until` and for no byte
/// after the status answer; drops the answers and puts typed keys back.
/// True when the status answer came; otherwise `unfinished` holds the start
/// of one still arriving. The terminal is set to `after` at the end.
bool ReadLateAnswers(int tty_fd, const termios& after, std::string& unfinished,
                     std::chrono::steady_clock::time_point until,
                     bool (*put_back_allowed)() = PutBackAllowed);

}  // namespace platform::posix
