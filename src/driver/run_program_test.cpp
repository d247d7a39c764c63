#include "driver/run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace driver {
namespace {

TEST(CommandLineWords, BlanksAndControlCharactersSeparate) {
  std::string a0 = "parvex12", a1 = "20\t30", a2 = "", a3 = " x\x01y ",
              a4 = std::string(300, 'p');
  char* argv[] = {a0.data(), a1.data(), a2.data(),
                  a3.data(), a4.data(), nullptr};
  const auto words = CommandLineWords(5, argv);
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[0], "20");
  EXPECT_EQ(words[1], "30");
  EXPECT_EQ(words[2], "x");
  EXPECT_EQ(words[3], "y");
  EXPECT_EQ(words[4].size(), 300u);
}

TEST(CommandLineWords, NoWordsFromBlanksOnly) {
  std::string a0 = "parvex12", a1 = " \t\r\n", a2 = "";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  EXPECT_TRUE(CommandLineWords(3, argv).empty());
  EXPECT_TRUE(CommandLineWords(1, argv).empty());
}

}  // namespace
}  // namespace driver
