#include "runtime/conversions.h"

#include <gtest/gtest.h>

#include <string>

namespace runtime {
namespace {

TEST(Trim, RemovesSpacesOnlyAtBothEnds) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"  a b  ", "a b"}, {"   ", ""},        {"", ""},
      {"\tx ", "\tx"},    {" x\t", "x\t"},    {"x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Trim(c.in), c.want);
  }
}

TEST(StrToInt, Samples) {
  const struct {
    std::string in;
    int32_t want;
  } cases[] = {
      {" 42 ", 42},
      {"+7", 7},
      {"-0", 0},
      {"007", 7},
      {"0", 0},
      {"$ff", 255},
      {"$FF", 255},
      {"-$10", -16},
      {"+$10", 16},
      {"$000000001", 1},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$100000000", 0},
      {"$0000000000000010", 16},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"2147483648", 0},
      {"-2147483648", 0},
      {"99999999999999999999", 0},
      {"0000000000002147483647", 2147483647},
      {"$", 0},
      {"-$", 0},
      {"$G", 0},
      {"+", 0},
      {"-", 0},
      {"+-1", 0},
      {"--1", 0},
      {"- 5", 0},
      {"1 2", 0},
      {"1.5", 0},
      {"1e3", 0},
      {"12abc", 0},
      {"", 0},
      {"   ", 0},
      {"\t5", 0},
      {"5\t", 0},
      {"$ 1", 0},
      {"65535", 65535},
      {"70000", 70000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.in + "\"");
    EXPECT_EQ(StrToInt(c.in), c.want);
  }
}

TEST(UpperCase, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("true"), "TRUE");
  EXPECT_EQ(UpperCase("Ab1z{"), "AB1Z{");
  EXPECT_EQ(UpperCase("`@[az"), "`@[AZ");
  std::string high;
  for (int b = 128; b < 256; ++b) high += static_cast<char>(b);
  EXPECT_EQ(UpperCase(high), high);
}

}  // namespace
}  // namespace runtime
