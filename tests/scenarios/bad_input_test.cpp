// Bad input: drop files, users files, callers' names and command lines that
// no BBS should write. Every run ends with its own message and exit code,
// leaves each file as it was or completely new, and nothing it read from a
// file or the command line reaches the terminal as an escape sequence.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "binary_runner.h"
#include "demo_bbs.h"
#include "fakes.h"
#include "platform/pc_text.h"
#include "platform/posix/console_posix.h"
#include "usage_text.h"

namespace {

using fakes::RunDoor;
using platform::RenderGlyphs;
using platform::RenderPcText;

constexpr int kCaller = 1;  // NEWCOMER: level 10, 45 minutes
constexpr std::size_t kRecord = demo::kUserRecordSize;
const char kOldLog[] = "SYSOP Was Upgraded to a 255 Via The VORN\r\n";
const std::string kUsage = fakes::UsageText();

using DropLines = std::array<std::string, 30>;

// What each line of a drop file reads as when the file ends before it.
const DropLines kAbsentLines = {
    "0",     "",  "",  "",  "0", "0", "0",     "0",     "",      "FALSE",
    "0",     "0", "0", "0", "0", "0", "FALSE", "FALSE", "FALSE", "0",
    "FALSE", "0", "0", "0", "0", "0", "0",     "0",     "0",     "0"};

std::string Join(const DropLines& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The lines of the demo drop file for caller `number`.
DropLines DemoLines(int number, const std::string& name, int minutes,
                    int level) {
  const std::string bytes = demo::DropFileBytes(number, name, minutes, level);
  DropLines lines;
  std::size_t at = 0;
  for (std::string& line : lines) {
    const std::size_t end = bytes.find("\r\n", at);
    line = bytes.substr(at, end - at);
    at = end + 2;
  }
  return lines;
}

// The lines a drop file with no lines is rewritten as: user 0, 30 minutes,
// level 20.
DropLines AbsentRewritten() {
  DropLines lines = kAbsentLines;
  lines[6] = "30";
  lines[10] = "20";
  return lines;
}

std::string Repeat(std::string_view piece, std::size_t size) {
  std::string text;
  while (text.size() < size) text += piece;
  return text.substr(0, size);
}

// `size` control bytes 1-31 in turn (ESC among them), as a command line word
// separator.
std::string ControlBytes(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    bytes += static_cast<char>(1 + i % 31);
  }
  return bytes;
}

std::string EveryByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

void PutLe16(std::string& record, std::size_t at, int value) {
  record[at] = static_cast<char>(value & 0xFF);
  record[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Record `index` of the demo users file, at `level` with `minutes`.
std::string DemoRecord(int index, int level, int minutes) {
  demo::DemoUser user = demo::DemoUsers().at(static_cast<std::size_t>(index));
  user.security_level = static_cast<int16_t>(level);
  user.minutes = static_cast<int16_t>(minutes);
  return demo::UserRecordBytes(user, index);
}

// The demo users file with user `index` upgraded to `level` and `minutes`.
std::string DemoUsersWith(int index, int level, int minutes) {
  std::string bytes;
  const auto users = demo::DemoUsers();
  for (int i = 0; i < static_cast<int>(users.size()); ++i) {
    bytes += i == index ? DemoRecord(i, level, minutes)
                        : demo::UserRecordBytes(users[i], i);
  }
  return bytes;
}

// The console text of an upgrade: the caller's name as the record shows it
// before and after the update.
std::string Report(int number, const std::string& name_before,
                   const std::string& name_after, int old_level, int level,
                   int minutes) {
  return "UserNumber... :" + std::to_string(number) + "\n" +
         "User....: " + name_before + "\n" +
         "Old SecurityLevel... : " + std::to_string(old_level) + "\n" +
         std::string(42, ' ') + "\n" +
         "Now Updating Users File & Door Data File... Please Wait...\n" +
         name_after +
         " Now has a securitylevel of..: " + std::to_string(level) + "\n" +
         name_after + " Will have " + std::to_string(minutes) +
         " Minutes This Call\n";
}

// The upgrade report of demo user `index`, raised to level 20 with
// `minutes` in all.
std::string DemoReport(int index, int minutes, int level = 20) {
  const demo::DemoUser user =
      demo::DemoUsers().at(static_cast<std::size_t>(index));
  return Report(index, user.name, user.name, user.security_level, level,
                minutes);
}

// How a run ends: its exit code and all the console text, or with
// `runtime_error` only the line "Runtime error NNN at SSSS:OOOO.".
struct Ending {
  int exit_code = 0;
  std::string text;
  bool runtime_error = false;
};

Ending RuntimeError(int code) { return {code, {}, true}; }
Ending Shown(int code, std::string text) { return {code, std::move(text)}; }

// The files of the BBS after a run.
struct Files {
  std::string users;
  std::string drop;
  std::string log;
};

// Printable bytes for a failure message.
std::string Visible(std::string_view bytes) {
  std::string out;
  for (const char c : bytes.substr(0, 400)) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127 && b != '\\') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return bytes.size() > 400 ? out + "..." : out;
}

void ExpectBytes(const char* what, const std::string& got,
                 const std::string& want) {
  if (got == want) return;
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  ADD_FAILURE() << what << ": " << got.size() << " bytes, want " << want.size()
                << "; first difference at " << at << ":\n  got  "
                << Visible(std::string_view(got).substr(at)) << "\n  want "
                << Visible(std::string_view(want).substr(at));
}

void ExpectEnding(int exit_code, const fakes::FakeConsole& console,
                  const Ending& want) {
  EXPECT_EQ(exit_code, want.exit_code);
  const std::string shown = console.Transcript();
  if (want.runtime_error) {
    char line[64];
    std::snprintf(line, sizeof line,
                  "^Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$",
                  want.exit_code);
    EXPECT_TRUE(std::regex_search(shown, std::regex(line))) << Visible(shown);
  } else {
    ExpectBytes("console", shown, want.text);
  }
}

// The program's own escape sequences on a terminal: an SGR colour (its
// length, 0 for anything else) and the clear of the screen.
std::size_t OwnEscapeLength(std::string_view s) {
  if (s.starts_with("\x1b[2J\x1b[H")) return 7;
  if (!s.starts_with("\x1b[")) return 0;
  std::size_t i = 2;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
  return i > 2 && i < s.size() && s[i] == 'm' ? i + 1 : 0;
}

// The length of the UTF-8 sequence at the start of `s`, 0 when there is none
// there; `code` is its code point.
std::size_t Utf8Length(std::string_view s, uint32_t& code) {
  const auto b = static_cast<unsigned char>(s[0]);
  const std::size_t n = b < 0x80                ? 1
                        : b >= 0xF0 && b < 0xF5 ? 4
                        : b >= 0xE0             ? 3
                        : b >= 0xC2 && b < 0xE0 ? 2
                                                : 0;
  if (n == 0 || n > s.size()) return 0;
  code = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return 0;
    code = code << 6 | (c & 0x3F);
  }
  return n;
}

// Fails when the bytes a terminal would get hold a control of their own: a
// byte 0-31 or 127 other than the program's SGR colours and clear, a CR
// before an LF, an LF, and the bell at the end of the program's halting
// lines; a C1 control (U+0080 to U+009F), or bytes that are no UTF-8 at all.
void ExpectNoControlsButOwn(std::string_view out) {
  for (std::size_t i = 0; i < out.size();) {
    const std::string_view rest = out.substr(i);
    const auto b = static_cast<unsigned char>(out[i]);
    std::size_t n = 1;
    uint32_t code = 0;
    bool own = true;
    if (b == 0x1b) {
      n = OwnEscapeLength(rest);
      own = n != 0;
    } else if (b == '\r') {
      own = rest.starts_with("\r\n");
    } else if (b == '\a') {
      const std::string_view before = out.substr(0, i);
      own = before.ends_with("Program Halting...") ||
            before.ends_with("Halting!!!");
    } else if (b != '\n' && (b < 32 || b == 127)) {
      own = false;
    } else if (b >= 0x80) {
      n = Utf8Length(rest, code);
      own = n != 0 && (code < 0x80 || code > 0x9F);
    }
    if (!own) {
      ADD_FAILURE() << "control shown at " << i << ": "
                    << Visible(rest.substr(0, 40));
      return;
    }
    i += n;
  }
}

// What the run gave the console, as the real terminal console writes it for
// a colour terminal, checked by the rule above.
void ExpectNothingShownAsControl(const fakes::FakeConsole& console) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    platform::posix::TerminalConsole terminal(
        fileno(out), platform::posix::ConsoleEscapes{true, true, true});
    ASSERT_EQ(terminal.Output(), platform::PcTextOutput::kUtf8)
        << "the rule is for a UTF-8 terminal";
    for (const fakes::FakeConsole::Piece& piece : console.pieces) {
      switch (piece.kind) {
        case fakes::FakeConsole::Piece::Clear:
          terminal.Clear(piece.colours);
          break;
        case fakes::FakeConsole::Piece::Raw:
          terminal.WriteRaw(piece.text);
          break;
        case fakes::FakeConsole::Piece::Text:
          if (piece.glyphs) {
            terminal.WriteGlyphs(piece.text, piece.colours);
          } else {
            terminal.Write(piece.text, piece.colours);
          }
          break;
      }
    }
    terminal.Finish();
  }
  std::string shown;
  std::rewind(out);
  for (int c; (c = std::fgetc(out)) != EOF;) shown += static_cast<char>(c);
  std::fclose(out);
  EXPECT_FALSE(shown.empty());
  ExpectNoControlsButOwn(shown);
}

// A demo BBS with the caller's node directory as the working directory; each
// case of a table writes its files again and runs on a fresh host.
class BadInput : public ::testing::Test {
 protected:
  BadInput() { Restore(); }

  std::string Sys() const { return (dir.path() / "sys").string(); }
  std::string Node() const { return (dir.path() / "node1").string(); }
  std::vector<std::string> Args(std::string level = "20",
                                std::string add_time = "30") const {
    return {std::move(level), std::move(add_time), Sys(), Node()};
  }

  // The demo BBS as it was made, with the caller's node as the working
  // directory.
  void Restore() const {
    demo::MakeDemoBbs(dir.path(), demo::DemoUsers(), kCaller);
    std::filesystem::current_path(dir.path() / "node1");
  }
  void PutUsers(const std::string& bytes) const {
    dir.Put("sys/SFUSERS.DAT", bytes);
  }
  void PutDrop(const std::string& bytes) const {
    dir.Put("node1/SFDOORS.DAT", bytes);
  }

  // Runs the program on a fresh host, then checks how it ended, that nothing
  // it showed could be a control sequence, and that every file is exactly
  // as `want` (the old bytes or the whole new ones) with no file left over
  // in the node directory.
  void RunAndCheck(const std::vector<std::string>& args, const Ending& ending,
                   const Files& want) const {
    fakes::TestHost host;
    const int exit_code = RunDoor(args);
    ExpectEnding(exit_code, host.console, ending);
    ExpectNothingShownAsControl(host.console);
    ExpectBytes("users file", dir.Get("sys/SFUSERS.DAT"), want.users);
    ExpectBytes("drop file", dir.Get("node1/SFDOORS.DAT"), want.drop);
    ExpectBytes("sysop log", dir.Get("sys/HeySysOp.Log"), want.log);
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(dir.path() / "node1")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"SFDOORS.DAT"});
  }

  // The log after the run: the name's control bytes (0-31, 127) as "?".
  std::string Logged(const std::string& name, int level = 20) const {
    std::string shown = name;
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    }
    return kOldLog + shown + " Was Upgraded to a " + std::to_string(level) +
           " Via The VORN\r\n";
  }

  fakes::ScratchDir dir;
};

// Drop files that are not 30 CR LF lines of text: each is read as far as it
// goes, a missing line as 0, an empty text or FALSE, so the run upgrades the
// user the first line names and rewrites the whole file.
TEST_F(BadInput, DropFileContents) {
  const std::string demo_drop =
      demo::DropFileBytes(kCaller, "NEWCOMER", 45, 10);
  const std::string every_byte = EveryByte();
  std::string but_line_ends;  // every byte that a drop-file line can hold
  for (const char c : every_byte) {
    if (c != '\r' && c != '\x1a') but_line_ends += c;
  }
  DropLines with_every_byte = DemoLines(kCaller, "NEWCOMER", 45, 10);
  with_every_byte[8] = but_line_ends;
  DropLines with_every_byte_rewritten = DemoLines(kCaller, "NEWCOMER", 75, 20);
  with_every_byte_rewritten[8] = but_line_ends;
  DropLines first_two = AbsentRewritten();
  first_two[0] = "1";
  first_two[1] = "NEWCOMER";
  std::string nul_after_number = demo_drop;
  nul_after_number.insert(1, 1, '\0');
  std::string long_name_line = demo_drop;
  long_name_line.replace(long_name_line.find("NEWCOMER"), 8,
                         std::string(100000, 'N'));
  std::string long_first_line = demo_drop;
  long_first_line.replace(0, 1, std::string(100000, '1'));
  std::string lf_only;
  for (const char c : demo_drop) {
    if (c != '\r') lf_only += c;
  }

  const struct {
    const char* what;
    std::string drop;
    int upgraded;  // the demo user whose record is upgraded
    std::string rewritten;
    std::string logged;  // the name in the new log line
  } cases[] = {
      {"every byte value but CR and Ctrl-Z in line 9", Join(with_every_byte),
       kCaller, Join(with_every_byte_rewritten), "NEWCOMER"},
      {"a NUL byte in the name",
       demo::DropFileBytes(kCaller, std::string("NEW\0COMER", 9), 45, 10),
       kCaller,
       demo::DropFileBytes(kCaller, std::string("NEW\0COMER", 9), 75, 20),
       std::string("NEW\0COMER", 9)},
      {"a name line of 100 kB", long_name_line, kCaller,
       demo::DropFileBytes(kCaller, std::string(30, 'N'), 75, 20),
       std::string(30, 'N')},
      {"no line end after line 30", demo_drop.substr(0, demo_drop.size() - 2),
       kCaller, demo::DropFileBytes(kCaller, "NEWCOMER", 75, 20), "NEWCOMER"},
      {"a CR without LF after line 30",
       demo_drop.substr(0, demo_drop.size() - 1), kCaller,
       demo::DropFileBytes(kCaller, "NEWCOMER", 75, 20), "NEWCOMER"},
      {"two lines, the last with no line end", "1\r\nNEWCOMER", kCaller,
       Join(first_two), "NEWCOMER"},
      {"Ctrl-Z after line 2, then more lines",
       "1\r\nNEWCOMER\r\n\x1a" + demo_drop, kCaller, Join(first_two),
       "NEWCOMER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restore();
    PutDrop(c.drop);
    const int minutes = demo::DemoUsers()[c.upgraded].minutes + 30;
    RunAndCheck(Args(), {0, DemoReport(c.upgraded, minutes)},
                {DemoUsersWith(c.upgraded, 20, minutes), c.rewritten,
                 Logged(c.logged)});
  }
  // A drop file without a line 1, or whose line 1 is no 16-bit number, would
  // upgrade record 0 (often the sysop's) or whichever record the low bits of
  // its number name: it is unreadable, and nothing is written.
  auto with_first_line = [&](const std::string& line) {
    return line + demo_drop.substr(demo_drop.find('\r'));
  };
  const struct {
    const char* what;
    std::string drop;
  } unreadable[] = {
      {"empty", ""},
      {"only Ctrl-Z", "\x1a"},
      {"an empty line 1", with_first_line("")},
      {"42abc", with_first_line("42abc")},
      {"65536", with_first_line("65536")},
      {"65537", with_first_line("65537")},
      {"$FFFF", with_first_line("$FFFF")},
      {"99999", with_first_line("99999")},
      {"every byte value in order", every_byte},
      {"a NUL byte after the user number", nul_after_number},
      {"only NUL bytes", std::string(1000, '\0')},
      {"a first line of 100 kB", long_first_line},
      {"one line of 100 kB with no line end", std::string(100000, '7')},
      {"LF line ends: one line that is no number", lf_only},
  };
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.what);
    const std::string& drop = c.drop;
    Restore();
    PutDrop(drop);
    RunAndCheck(Args(),
                {1, "An error occurred reading SFDOORS.DAT!\nHalting!!!\a\n"},
                {DemoUsersWith(-1, 0, 0), drop, kOldLog});
  }
}

// A first line that names no whole record ends the run with runtime error
// 100 before anything is written.
TEST_F(BadInput, UserNumbersWithoutARecord) {
  for (const char* number :
       {"-1", "4", "32767", "$FFFFFFFF", "-$8000", "-32768"}) {
    SCOPED_TRACE(number);
    Restore();
    std::string drop = demo::DropFileBytes(kCaller, "NEWCOMER", 45, 10);
    drop.replace(0, 1, number);
    PutDrop(drop);
    RunAndCheck(Args(), RuntimeError(100),
                {DemoUsersWith(-1, 0, 0), drop, kOldLog});
  }
}

// A users file that ends before the caller's record is whole: runtime error
// 100, and the file is not touched. A cut record after the caller's is kept
// as it is.
TEST_F(BadInput, UsersFileCutShort) {
  const std::string all = DemoUsersWith(-1, 0, 0);
  struct Case {
    std::string what;
    int caller;
    std::size_t size;  // of the users file
  };
  std::vector<Case> cases = {{"empty", kCaller, 0}, {"empty", 0, 0}};
  for (const std::size_t cut : {0, 1, 114, 115, 136, 314}) {
    cases.push_back({"record 1 cut at " + std::to_string(cut), kCaller,
                     kRecord * kCaller + cut});
  }
  cases.push_back({"record 0 cut at 314", 0, 314});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + ", caller " + std::to_string(c.caller));
    Restore();
    const demo::DemoUser user = demo::DemoUsers()[c.caller];
    const std::string drop = demo::DropFileBytes(
        c.caller, user.name, user.minutes, user.security_level);
    PutDrop(drop);
    PutUsers(all.substr(0, c.size));
    RunAndCheck(Args(), RuntimeError(100),
                {all.substr(0, c.size), drop, kOldLog});
  }

  SCOPED_TRACE("record 2 cut at 100, caller 1");
  Restore();
  PutUsers(all.substr(0, 2 * kRecord + 100));
  RunAndCheck(
      Args(), {0, DemoReport(kCaller, 75)},
      {DemoUsersWith(kCaller, 20, 75).substr(0, 2 * kRecord + 100),
       demo::DropFileBytes(kCaller, "NEWCOMER", 75, 20), Logged("NEWCOMER")});
}

// A name built of a repeated escape sequence, filling the whole of a
// 255-character name so that it spills over the level and the minutes.
const char kEscapes[] = "\x1b[2J\x1b]0;OWNED\x07\x1b[31m";

struct NameCase {
  const char* what;
  std::string name;  // the bytes after the length byte; line 2 of the drop file
  bool spill = false;  // a length byte of 255, longer than the name field
  std::size_t Length() const { return spill ? 255 : name.size(); }
};

std::vector<NameCase> HostileNames() {
  return {
      {"clear screen", "\x1b[2J\x1b[H"},
      {"window title", "\x1b]0;OWNED\x07"},
      {"clipboard write", "\x1b]52;c;SGVsbG8=\x07"},
      {"colours", "\x1b[31mRED\x1b[0m"},
      {"device control string", "\x1bP$q m\x1b\\"},
      {"terminal reset", std::string("\x1b") + "c"},
      {"8-bit CSI, OSC and ST", std::string("\x9b") + "2J\x9d" + "0;T\x9c"},
      {"length byte 255 over escapes", Repeat(kEscapes, 255), true},
      {"length byte 255 over the plain record", "", true},
  };
}

// The caller's record with `c` as its name; `level` and `minutes` written
// last, so a name longer than its field shows them.
std::string RecordNamed(const NameCase& c, int level, int minutes) {
  std::string record = DemoRecord(kCaller, level, minutes);
  record[0] = static_cast<char>(c.Length());
  record.replace(1, c.name.size(), c.name);
  PutLe16(record, 114, level);
  PutLe16(record, 134, minutes);
  return record;
}

std::string UsersWithRecord(const std::string& record) {
  std::string users = DemoUsersWith(-1, 0, 0);
  users.replace(kRecord * kCaller, kRecord, record);
  return users;
}

// Names full of escape sequences, in the users record and in the drop file:
// the console shows the record's bytes as glyphs, both files keep the bytes
// as they are, and the log shows each control byte as "?".
TEST_F(BadInput, CallerNamesWithEscapeSequences) {
  for (const NameCase& c : HostileNames()) {
    SCOPED_TRACE(c.what);
    Restore();
    const std::string before = RecordNamed(c, 10, 45);
    const std::string after = RecordNamed(c, 20, 75);
    PutUsers(UsersWithRecord(before));
    const std::string drop_name = c.name.empty() ? "NEWCOMER" : c.name;
    PutDrop(demo::DropFileBytes(kCaller, drop_name, 45, 10));
    const std::size_t length = c.Length();
    RunAndCheck(Args(),
                {0, Report(kCaller, before.substr(1, length),
                           after.substr(1, length), 10, 20, 75)},
                {UsersWithRecord(after),
                 demo::DropFileBytes(kCaller, drop_name.substr(0, 30), 75, 20),
                 Logged(drop_name.substr(0, 30))});
  }
}

// Command lines of 300-character arguments with control bytes: blanks and
// control bytes separate words, a word keeps its first 255 characters, a
// path of more than 127 is refused, and nothing of the command line is shown.
TEST_F(BadInput, CommandLinesWithControlBytes) {
  const std::string controls = ControlBytes(300);
  const auto padded = [&controls](const std::string& word) {
    return word + controls.substr(word.size());
  };
  ASSERT_LT(Sys().size() + 4, 127u) << "the scratch directory is too deep";
  const std::string old_drop = demo::DropFileBytes(kCaller, "NEWCOMER", 45, 10);
  const std::string new_drop = demo::DropFileBytes(kCaller, "NEWCOMER", 75, 20);
  const Files untouched = {DemoUsersWith(-1, 0, 0), old_drop, kOldLog};
  const Files upgraded = {DemoUsersWith(kCaller, 20, 75), new_drop,
                          Logged("NEWCOMER")};
  const std::string wide_level =
      std::string("\x9b") + "2J" + std::string(297, '7');
  DropLines wide_level_lines = DemoLines(kCaller, "NEWCOMER", 75, 0);
  wide_level_lines[10] = wide_level.substr(0, 255);  // a word keeps 255

  const struct {
    const char* what;
    std::vector<std::string> args;
    Ending ending;
    Files files;
  } cases[] = {
      {"control bytes after every word",
       {padded("20"), padded("30"), padded(Sys()), padded(Node())},
       Shown(0, DemoReport(kCaller, 75)),
       upgraded},
      {"only control bytes",
       {controls, controls, controls, controls},
       Shown(1, kUsage),
       untouched},
      {"escape sequences in the level make more words",
       {"20" + Repeat("\x1b[2J\x1b]0;T\x07", 298), "30", Sys(), Node()},
       RuntimeError(3),  // the system path is the word "]0;T"
       untouched},
      {"paths of 127 characters",
       {"20", "30", Repeat(Sys() + Repeat("/.", 300), 127),
        Repeat(Node() + Repeat("/.", 300), 127)},
       Shown(0, DemoReport(kCaller, 75)),
       upgraded},
      {"a path of 128 characters is no DOS path",
       {"20", "30", Repeat(Sys() + Repeat("/.", 300), 128), Node()},
       RuntimeError(3),
       untouched},
      {"a path of 300 characters that is not there",
       {"20", "30", "\x1b]0;" + std::string(295, 'A') + "\x07", Node()},
       RuntimeError(3),
       untouched},
      {"a drive letter and control bytes",
       {"20", "30", padded("C:"), Node()},
       RuntimeError(15),
       untouched},
      {"a level of 300 characters that is no number",
       {wide_level, "30", Sys(), Node()},
       Shown(0, DemoReport(kCaller, 75, 0)),
       {DemoUsersWith(kCaller, 0, 75), Join(wide_level_lines),
        Logged("NEWCOMER", 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restore();
    RunAndCheck(c.args, c.ending, c.files);
  }
}

// Minutes to add at the ends of the 32-bit range: the sum keeps its low 16
// bits in the users record and in the drop file alike.
TEST_F(BadInput, AddTimeAtTheEndsOfTheRange) {
  const struct {
    const char* add_time;
    int minutes;  // 45 before
  } cases[] = {
      {"2147483647", 44}, {"$7FFFFFFF", 44},  {"-2147483647", 46},
      {"$80000000", 45},  {"-$80000000", 45}, {"65536", 45},
      {"32767", -32724},  {"-32768", -32723},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.add_time);
    Restore();
    RunAndCheck(Args("20", c.add_time), {0, DemoReport(kCaller, c.minutes)},
                {DemoUsersWith(kCaller, 20, c.minutes),
                 demo::DropFileBytes(kCaller, "NEWCOMER", c.minutes, 20),
                 Logged("NEWCOMER")});
  }
}

// The title screen's sequences before it enters the alternate screen: the
// cell-size, sixel-size, device-attribute and device-status questions.
constexpr std::string_view kTitleQuestions =
    "\x1b[16t\x1b[?2;1;0S\x1b[?2;4;0S\x1b[c\x1b[5n";
// What the title screen sends as it leaves the alternate screen: the clear.
constexpr std::string_view kTitleExit = "\x1b[?1049l\x1b[H\x1b[2J";

// The length of the SGR sequence that `s` starts with, as the console sends
// them ("ESC [ 0 ; n ; ... m"), or 0.
std::size_t SgrLength(std::string_view s) {
  if (!s.starts_with("\x1b[0")) return 0;
  std::size_t i = 3;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
  return i < s.size() && s[i] == 'm' ? i + 1 : 0;
}

// Fails when terminal output holds an escape sequence that is not the
// program's own, or a control byte that could start one. Allowed: SGR
// colours; before the title the clear screen and the title's questions; the
// title's alternate screen from its entry to its exit, whatever it holds.
void ExpectOnlyOwnEscapes(const std::string& output) {
  bool title_done = false;
  for (std::size_t i = 0; i < output.size();) {
    const std::string_view rest = std::string_view(output).substr(i);
    const auto b = static_cast<unsigned char>(output[i]);
    if (b == 0x1b) {
      if (rest.starts_with("\x1b[?1049h") && !title_done) {
        const std::size_t leave = output.find(kTitleExit, i);
        ASSERT_NE(leave, std::string::npos) << "the title screen never ends";
        i = leave + kTitleExit.size();
        title_done = true;
      } else if (const std::size_t sgr = SgrLength(rest); sgr != 0) {
        i += sgr;
      } else if (!title_done && rest.starts_with("\x1b[2J\x1b[H")) {
        i += 7;
      } else if (!title_done && rest.starts_with(kTitleQuestions)) {
        i += kTitleQuestions.size();
      } else {
        ADD_FAILURE() << "foreign escape at " << i << ": "
                      << Visible(rest.substr(0, 40));
        return;
      }
      continue;
    }
    const bool c0 = b < 32 && b != 7 && b != 8 && b != 10 && b != 13;
    const bool c1 = b == 0xC2 && i + 1 < output.size() &&
                    static_cast<unsigned char>(output[i + 1]) < 0xA0;
    if (c0 || c1) {
      ADD_FAILURE() << "control byte at " << i << ": "
                    << Visible(rest.substr(0, 40));
      return;
    }
    ++i;
  }
}

// The built program (with short waits) on a pseudo-terminal, fed escape
// sequences in every place it reads: only its own sequences reach the
// terminal, and the caller's name shows as glyphs.
TEST_F(BadInput, OnATerminalOnlyTheProgramsOwnEscapesArrive) {
  // PARVEX12_BIN is what the terminal runner starts.
  const fakes::EnvScope fast("PARVEX12_BIN", e2e::FastBinaryPath());
  const NameCase spill = HostileNames().at(7);
  ASSERT_TRUE(spill.spill);
  const std::string before = RecordNamed(spill, 10, 45);
  const std::string after = RecordNamed(spill, 20, 75);
  const std::string controls = ControlBytes(300);
  const auto padded = [&controls](const std::string& word) {
    return word + controls.substr(word.size());
  };

  const struct {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    std::string users;  // after the run
    std::string shown;  // plain text, or a pattern of it
  } cases[] = {
      {"escapes in the names and control bytes after every argument",
       {padded("20"), padded("30"), padded(Sys()), padded(Node())},
       0,
       UsersWithRecord(after),
       // The program's own text is plain ASCII; the names come as glyphs.
       Report(kCaller, RenderGlyphs(before.substr(1, 255)),
              RenderGlyphs(after.substr(1, 255)), 10, 20, 75)},
      {"escape sequences in the level",
       {"20" + Repeat("\x1b]0;OWNED\x07\x1b[2J", 298), "30", Sys(), Node()},
       3,
       UsersWithRecord(before),
       "^Runtime error 003 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restore();
    PutUsers(UsersWithRecord(before));
    PutDrop(demo::DropFileBytes(kCaller, Repeat(kEscapes, 200), 45, 10));
    const e2e::BinaryRun run =
        e2e::RunBinary(c.args, dir.path() / "node1", /*on_terminal=*/true);
    EXPECT_EQ(run.exit_code, c.exit_code);
    ExpectOnlyOwnEscapes(run.output);
    const std::string plain = e2e::PlainText(run.output);
    if (c.exit_code == 0) {
      ExpectBytes("terminal text", plain, c.shown);
      // Not even a bell: a name's byte 7 is its glyph.
      EXPECT_NE(plain.find("User....: ←[2J←]0;OWNED•←[31m"), std::string::npos);
    } else {
      EXPECT_TRUE(std::regex_search(plain, std::regex(c.shown)))
          << Visible(plain);
    }
    ExpectBytes("users file", dir.Get("sys/SFUSERS.DAT"), c.users);
  }
}

}  // namespace
