#include "runtime/console_text.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace runtime {
namespace {

TEST(ConsoleText, ColourRule) {
  fakes::TestHost host;
  EXPECT_EQ(Crt.colours, (platform::TextColours{-1, -1, false}));
  TextColor(142);
  EXPECT_EQ(Crt.colours, (platform::TextColours{14, -1, true}));
  TextColor(2);
  EXPECT_EQ(Crt.colours, (platform::TextColours{2, -1, false}));
  TextBackground(0x0C);  // low three bits only
  EXPECT_EQ(Crt.colours, (platform::TextColours{2, 4, false}));
  TextColor(0x1F);
  EXPECT_EQ(Crt.colours, (platform::TextColours{15, 4, true}));
  TextBackground(0);
  EXPECT_EQ(Crt.colours, (platform::TextColours{15, 0, true}));
}

}  // namespace
}  // namespace runtime
