#include "runtime/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"
#include "runtime/io_result.h"

namespace runtime {
namespace {

// Reads every line the reader sees, as a drop-file reading would.
std::vector<std::string> ReadAll(const std::string& bytes) {
  fakes::TestHost host;
  fakes::ScratchDir dir;
  dir.Put("t.txt", bytes);
  std::filesystem::current_path(dir.path());
  TextFile f;
  Assign(f, "t.txt");
  Reset(f);
  EXPECT_EQ(IOResult(), 0);
  std::vector<std::string> lines;
  while (!Eof(f)) {
    std::string line;
    ReadLn(f, line);
    lines.push_back(line);
  }
  Close(f);
  EXPECT_EQ(IOResult(), 0);
  return lines;
}

TEST(TextFileRead, LineRules) {
  using L = std::vector<std::string>;
  const std::string long_line(300, 'x');
  const struct {
    const char* what;
    std::string bytes;
    L want;
  } cases[] = {
      {"CR LF lines", "a\r\nb\r\n", {"a", "b"}},
      {"last line without end", "a\r\nb", {"a", "b"}},
      {"CR alone ends a line", "a\rb\r", {"a", "b"}},
      {"LF alone is a character", "a\nb\nc", {"a\nb\nc"}},
      {"LF after CR LF starts the next line", "a\r\n\nb", {"a", "\nb"}},
      {"empty lines", "\r\n\r\nx", {"", "", "x"}},
      {"Ctrl-Z ends the file", "a\r\nb\x1a" "c\r\nd\r\n", {"a", "b"}},
      {"Ctrl-Z at the start", "\x1a" "a\r\n", {}},
      {"only Ctrl-Z", "\x1a\x1a", {}},
      {"empty file", "", {}},
      {"long line cut, next line kept", long_line + "\r\nnext",
       {std::string(255, 'x'), "next"}},
      {"NUL and high bytes kept", std::string("a\0b\xff", 4), {std::string("a\0b\xff", 4)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadAll(c.bytes), c.want);
  }
}

TEST(TextFileRead, LineOfManyBuffersIsSkippedToItsEnd) {
  const std::string huge(100000, 'y');
  const auto lines = ReadAll(huge + "\r\nsecond\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'y'));
  EXPECT_EQ(lines[1], "second");
}

TEST(TextFileRead, MissingFileLeavesFileNotFoundPending) {
  fakes::TestHost host;
  fakes::ScratchDir dir;
  std::filesystem::current_path(dir.path());
  TextFile f;
  Assign(f, "none.txt");
  Reset(f);
  EXPECT_EQ(IOResult(), 2);
  std::string line;
  ReadLn(f, line);
  EXPECT_EQ(IOResult(), 103);
}

TEST(TextFileWrite, BufferReachesTheFileAtClose) {
  fakes::TestHost host;
  fakes::ScratchDir dir;
  std::filesystem::current_path(dir.path());
  TextFile f;
  Assign(f, "out.txt");
  Rewrite(f);
  ASSERT_EQ(IOResult(), 0);
  WriteLn(f, "one");
  Write(f, "two");
  EXPECT_EQ(dir.Get("out.txt"), "");
  Close(f);
  EXPECT_EQ(IOResult(), 0);
  EXPECT_EQ(dir.Get("out.txt"), "one\r\ntwo");
}

TEST(TextFileAppend, CutsAtFirstCtrlZInTheLast128Bytes) {
  const std::string early = std::string(10, 'a') + "\x1a" + std::string(200, 'b');
  const struct {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"trailing mark removed", "L1\r\n\x1a", "L1\r\nNEW\r\n"},
      {"mark then text in the tail", "L1\r\n\x1aold\x1a", "L1\r\nNEW\r\n"},
      {"mark before the tail stays", early, early + "NEW\r\n"},
      {"empty log", "", "NEW\r\n"},
      {"no mark", "L1\r\n", "L1\r\nNEW\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::TestHost host;
    fakes::ScratchDir dir;
    dir.Put("log.txt", c.before);
    std::filesystem::current_path(dir.path());
    TextFile f;
    Assign(f, "LOG.TXT");  // names ignore case
    Append(f);
    ASSERT_EQ(IOResult(), 0);
    WriteLn(f, "NEW");
    Close(f);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(dir.Get("log.txt"), c.after);
  }
}

// The cut and the line go together at the close: until then the file is as
// it was, and a close with nothing written still cuts at the mark.
TEST(TextFileAppend, NothingChangesBeforeTheClose) {
  for (const bool write : {true, false}) {
    SCOPED_TRACE(write ? "a line written" : "nothing written");
    fakes::TestHost host;
    fakes::ScratchDir dir;
    dir.Put("log.txt", "L1\r\n\x1aold");
    std::filesystem::current_path(dir.path());
    TextFile f;
    Assign(f, "log.txt");
    Append(f);
    ASSERT_EQ(IOResult(), 0);
    if (write) WriteLn(f, "NEW");
    EXPECT_EQ(dir.Get("log.txt"), "L1\r\n\x1aold");
    Close(f);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(dir.Get("log.txt"), write ? "L1\r\nNEW\r\n" : "L1\r\n");
  }
}

}  // namespace
}  // namespace runtime
