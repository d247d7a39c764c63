#include "dropfile/drop_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "fakes.h"
#include "faulty_dos_files.h"
#include "runtime/halt.h"

namespace dropfile {
namespace {

TEST(StoreLine, ConvertsByKind) {
  DoorInfo info;
  const struct {
    int line;
    std::string text;
  } rows[] = {
      {1, " 42 "},  {2, std::string(40, 'N')},
      {5, "65535"}, {6, "-1"},
      {7, "70000"}, {8, "2147483648"},
      {10, "true"}, {17, "TRUE "},
      {18, "True"}, {19, "1"},
      {22, "300"},  {15, "$1F"},
      {12, "abc"},  {9, std::string(300, 'z')},
  };
  for (const auto& r : rows) StoreLine(info, r.line, r.text);
  EXPECT_EQ(info.UserNumber, 42);
  EXPECT_EQ(info.UserName.value, std::string(30, 'N'));
  EXPECT_EQ(info.Line5Int16, -1);
  EXPECT_EQ(info.Line6Byte, 255);
  EXPECT_EQ(info.Minutes, 4464);
  EXPECT_EQ(info.Line8Int32, 0);
  EXPECT_TRUE(info.Line10Flag);
  EXPECT_FALSE(info.Line17Flag);
  EXPECT_TRUE(info.Line18Flag);
  EXPECT_FALSE(info.Line19Flag);
  EXPECT_EQ(info.Line22Byte, 44);
  EXPECT_EQ(info.Line15Int32, 31);
  EXPECT_EQ(info.Line12Int16, 0);
  EXPECT_EQ(info.Line9Text.value, std::string(255, 'z'));
}

TEST(StoreLine, EachLineSetsOnlyItsOwnField) {
  for (int line = 1; line <= kDoorLines; ++line) {
    SCOPED_TRACE(line);
    DoorInfo info;
    DoorInfo expected;
    // A text of the field's own kind, set on the expected record by hand.
    std::string text;
    std::visit(
        [&](auto DoorInfo::*f) {
          using T = std::remove_reference_t<decltype(info.*f)>;
          if constexpr (std::is_same_v<T, bool>) {
            text = "TRUE";
            expected.*f = true;
          } else if constexpr (std::is_integral_v<T>) {
            text = "7";
            expected.*f = 7;
          } else {
            text = "X";
            expected.*f = "X";
          }
        },
        kDoorFields[line - 1]);
    StoreLine(info, line, text);
    EXPECT_EQ(info, expected);
  }
}

class DropFileTest : public ::testing::Test {
 protected:
  DropFileTest() { std::filesystem::current_path(dir.path()); }
  fakes::TestHost host;
  fakes::ScratchDir dir;
};

TEST_F(DropFileTest, FindsTheFirstOfTheFourNames) {
  const struct {
    std::vector<std::string> present;
    std::string want;
  } cases[] = {
      {{"SFDOORS.DAT", "SFMAIN.DAT"}, "SFDOORS.DAT"},
      {{"SFMESS.DAT", "SFFILE.DAT"}, "SFFILE.DAT"},
      {{"sfmain.dat"}, "SFMAIN.DAT"},  // the name as listed, any case on disk
      {{"SfMess.Dat"}, "SFMESS.DAT"},
      {{"OTHER.DAT"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::filesystem::remove_all(entry.path());
    }
    for (const auto& name : c.present) dir.Put(name, "1\r\n");
    EXPECT_EQ(FindDropFile().value, c.want);
  }
}

TEST_F(DropFileTest, FindsDirectoriesAndReadOnlyFiles) {
  std::filesystem::create_directory(dir.path() / "SFDOORS.DAT");
  EXPECT_EQ(FindDropFile().value, "SFDOORS.DAT");
  std::filesystem::remove(dir.path() / "SFDOORS.DAT");
  dir.Put("SFMAIN.DAT", "7\r\n");
  std::filesystem::permissions(dir.path() / "SFMAIN.DAT",
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read);
  EXPECT_EQ(FindDropFile().value, "SFMAIN.DAT");
  DoorInfo info;
  ReadDropFile(DropFileName("SFMAIN.DAT"), info);
  EXPECT_EQ(info.UserNumber, 7);
}

TEST_F(DropFileTest, ReadsAtMostThirtyLinesAndStopsAtCtrlZ) {
  std::string forty;
  for (int i = 1; i <= 40; ++i) forty += std::to_string(i) + "\r\n";
  dir.Put("SFDOORS.DAT", forty);
  DoorInfo info;
  ReadDropFile(DropFileName("SFDOORS.DAT"), info);
  EXPECT_EQ(info.Line30Int32, 30);
  EXPECT_EQ(info.UserNumber, 1);

  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += "9\r\n";
  dir.Put("SFDOORS.DAT", twelve +
                             "\x1a"
                             "5\r\n5\r\n");
  DoorInfo short_info;
  ReadDropFile(DropFileName("SFDOORS.DAT"), short_info);
  EXPECT_EQ(short_info.Line12Int16, 9);
  EXPECT_EQ(short_info.Line13Int16, 0);
}

TEST_F(DropFileTest, ShortFileLeavesLaterFieldsUntouched) {
  dir.Put("SFDOORS.DAT", "3\r\nBOB\r\nx\r\ny\r\n5");
  DoorInfo info;
  info.Line6Byte = 77;
  ReadDropFile(DropFileName("SFDOORS.DAT"), info);
  EXPECT_EQ(info.UserNumber, 3);
  EXPECT_EQ(info.UserName.value, "BOB");
  EXPECT_EQ(info.Line5Int16, 5);
  EXPECT_EQ(info.Line6Byte, 77);
}

TEST_F(DropFileTest, LineFeedsAloneMakeOneLine) {
  dir.Put("SFDOORS.DAT", "12\r\nNAME\nX\n" + std::string(300, 'q'));
  DoorInfo info;
  ReadDropFile(DropFileName("SFDOORS.DAT"), info);
  EXPECT_EQ(info.UserNumber, 12);
  EXPECT_EQ(info.UserName.value, "NAME\nX\n" + std::string(23, 'q'));
  EXPECT_EQ(info.Line3Text.value, "");
}

// Line 1 is the caller's record number: a line that is no 16-bit number
// would be read as 0 (the first record, often the sysop's) or as the number
// its low bits give, so the file is unreadable, as one without a line 1.
TEST_F(DropFileTest, FirstLineThatNamesNoRecordIsUnreadable) {
  const struct {
    std::string line;
    std::optional<int16_t> number;  // nullopt: unreadable
  } cases[] = {
      {"0", 0},
      {"1", 1},
      {"$1", 1},
      {" 42 ", 42},
      {"-0", 0},
      {"+$00", 0},
      {"32767", 32767},
      {"-32768", -32768},
      {"$7FFF", 32767},
      {"-1", -1},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"42abc", std::nullopt},
      {"65536", std::nullopt},
      {"65537", std::nullopt},
      {"32768", std::nullopt},
      {"-32769", std::nullopt},
      {"$FFFF", std::nullopt},
      {"\t1", std::nullopt},
      {"1 2", std::nullopt},
      {"$", std::nullopt},
      {"-", std::nullopt},
      {"2147483648", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line 1 \"" + c.line + "\"");
    dir.Put("SFDOORS.DAT", c.line + "\r\nBOB\r\n");
    host.console.pieces.clear();
    DoorInfo info;
    const int code = fakes::HaltCode(
        [&] { ReadDropFile(DropFileName("SFDOORS.DAT"), info); });
    if (c.number) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(info.UserNumber, *c.number);
      EXPECT_EQ(info.UserName.value, "BOB");
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(host.console.Transcript(),
                "An error occurred reading SFDOORS.DAT!\nHalting!!!\a\n");
    }
  }
}

TEST_F(DropFileTest, FailureReports) {
  std::filesystem::create_directory(dir.path() / "SFDOORS.DAT");
  const struct {
    std::string name;
    std::string want;
  } cases[] = {
      {"SFDOORS.DAT", "An error occurred reading SFDOORS.DAT!\nHalting!!!\a\n"},
      {"SFMAIN.DAT", "An error occurred reading SFMAIN.DAT!\nHalting!!!\a\n"},
      {"", "Data file not found!\nHalting!!!\a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.console.pieces.clear();
    DoorInfo info;
    try {
      ReadDropFile(DropFileName(c.name), info);
      FAIL() << "returned";
    } catch (const runtime::HaltRequest& halt) {
      EXPECT_EQ(halt.exit_code, 1);
    }
    EXPECT_EQ(host.console.Transcript(), c.want);
  }
}

}  // namespace
}  // namespace dropfile

namespace dropfile {
namespace {

TEST_F(DropFileTest, ReadErrorEndsTheRunWithTheRuntimeError) {
  dir.Put("SFDOORS.DAT", "1\r\nBOB\r\n");
  fakes::FaultyDosFiles faulty(
      {fakes::Fails(fakes::DosCall::Read, platform::DosError::ReadFault)});
  DoorInfo info;
  info.UserName = "KEPT";
  const int code =
      fakes::HaltCode([&] { ReadDropFile(DropFileName("SFDOORS.DAT"), info); });
  EXPECT_TRUE(faulty.AllReached());
  EXPECT_EQ(code, 161);  // a read fault, not an empty drop file
  EXPECT_EQ(info.UserName.value, "KEPT");
  EXPECT_EQ(host.console.Transcript().rfind("Runtime error 161 at ", 0), 0u);
}

}  // namespace
}  // namespace dropfile
