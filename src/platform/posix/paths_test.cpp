#include "platform/posix/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fakes.h"

namespace platform::posix {
namespace {

TEST(Paths, DirectoryAndLastComponent) {
  const struct {
    const char* path;
    const char* directory;
    const char* base;
  } cases[] = {
      {"SFUSERS.DAT", ".", "SFUSERS.DAT"},
      {"sys/SFUSERS.DAT", "sys", "SFUSERS.DAT"},
      {"/bbs/sys/SFUSERS.DAT", "/bbs/sys", "SFUSERS.DAT"},
      {"/SFUSERS.DAT", "/", "SFUSERS.DAT"},
      {"sys/", "sys", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirectoryOf(c.path), c.directory);
    EXPECT_EQ(BaseNameOf(c.path), c.base);
  }
}

TEST(Paths, EachEntryButTheDotsUntilTheVisitSaysEnough) {
  fakes::ScratchDir scratch;
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT"}) {
    std::ofstream(scratch.path() / name) << "x";
  }
  std::set<std::string> seen;
  EXPECT_TRUE(ForEachEntry(scratch.path().string(),
                           [&](std::string_view name, unsigned char) {
                             seen.emplace(name);
                             return false;
                           }));
  EXPECT_EQ(seen, (std::set<std::string>{"A.DAT", "B.DAT", "C.DAT"}));
  int visits = 0;
  EXPECT_TRUE(ForEachEntry(scratch.path().string(),
                           [&](std::string_view, unsigned char) {
                             ++visits;
                             return true;
                           }));
  EXPECT_EQ(visits, 1);
  errno = 0;
  EXPECT_FALSE(
      ForEachEntry((scratch.path() / "none").string(),
                   [](std::string_view, unsigned char) { return false; }));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace platform::posix
