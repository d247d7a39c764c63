// Writes the seed corpora of the fuzz targets below a directory:
//   make_fuzz_seeds fuzz/corpus
// Every seed is made here, from the demo BBS and the cases the tests name.

#include <cstdio>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "demo_bbs.h"

namespace {

using Seeds = std::vector<std::pair<std::string, std::string>>;

void WriteSeeds(const std::filesystem::path& dir, const Seeds& seeds) {
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

Seeds ConversionSeeds() {
  const std::vector<std::string> texts = {
      "",           "   ",         "  a b  ",     "\t7",        " 42 ",
      "+7",         "-0",          "007",         "$ff",        "-$10",
      "$000000001", "2147483647",  "-2147483647", "2147483648", "-2147483648",
      "$80000000",  "$100000000",  "$FFFFFFFF",   "$",          "$G",
      "+",          "+-1",         "- 5",         "1 2",        "1.5",
      "12abc",      "true",        "Ab1z{",       "\xe9\xff\x80"};
  Seeds seeds;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    seeds.emplace_back("text" + std::to_string(i), texts[i]);
  }
  return seeds;
}

// The first byte picks the name (low two bits) and its spelling on disk.
Seeds DropFileSeeds() {
  const std::string demo = demo::DropFileBytes(1, "NEWCOMER", 45, 10);
  std::string lf_only;
  for (const char c : demo) {
    if (c != '\r') lf_only += c;
  }
  std::string ctrl_z_after_12;
  std::size_t pos = 0;
  for (int line = 0; line < 12; ++line) pos = demo.find("\r\n", pos) + 2;
  ctrl_z_after_12 = demo.substr(0, pos) + '\x1a' + demo.substr(pos);
  std::string long_line9 = demo;
  pos = 0;
  for (int line = 0; line < 8; ++line) pos = demo.find("\r\n", pos) + 2;
  long_line9.insert(pos, std::string(300, 'x'));
  std::string forty_lines = demo;
  for (int line = 31; line <= 40; ++line) forty_lines += std::to_string(line) + "\r\n";
  return {
      {"demo", '\0' + demo},
      {"demo_sfmain_lower", '\x05' + demo},
      {"demo_sfmess_mixed", '\x0b' + demo},
      {"no_last_line_end", '\0' + demo.substr(0, demo.size() - 2)},
      {"lf_only", '\0' + lf_only},
      {"ctrl_z_after_12", '\0' + ctrl_z_after_12},
      {"long_line9", '\0' + long_line9},
      {"forty_lines", '\0' + forty_lines},
      {"five_lines", std::string("\0 42 \r\nADA\r\nX\r\nY\r\n65535", 23)},
      {"cr_only", std::string("\0001\rNAME\r\r\r-1\r300\r", 17)},
      {"only_ctrl_z", std::string("\0\x1a", 2)},
  };
}

std::string UserSeed(int16_t number, const std::string& level,
                     const std::string& add_time, const std::string& users) {
  const auto bits = static_cast<uint16_t>(number);
  std::string seed;
  seed += static_cast<char>(bits & 0xFF);
  seed += static_cast<char>(bits >> 8);
  seed += static_cast<char>(level.size());
  seed += level;
  seed += static_cast<char>(add_time.size());
  seed += add_time;
  return seed + users;
}

Seeds UserRecordSeeds() {
  std::string users;
  const std::vector<demo::DemoUser> demo_users = demo::DemoUsers();
  for (std::size_t i = 0; i < demo_users.size(); ++i) {
    users += demo::UserRecordBytes(demo_users[i], static_cast<int>(i));
  }
  const std::string one = demo::UserRecordBytes({"SYSOP", 255, 999}, 0);
  std::string no_name = one;
  no_name[0] = '\0';
  std::string long_name = one;
  long_name[0] = '\xff';
  const std::string edge_minutes = demo::UserRecordBytes({"EDGE", -1, 32767}, 0);
  return {
      {"caller1", UserSeed(1, "20", "30", users)},
      {"caller0", UserSeed(0, "20", "30", users)},
      {"last_caller", UserSeed(3, "$14", "-10", users)},
      {"past_the_end", UserSeed(4, "20", "30", users)},
      {"negative", UserSeed(-1, "20", "30", users)},
      {"cut_record", UserSeed(3, "20", "30", users.substr(0, users.size() - 1))},
      {"level_70000", UserSeed(0, "70000", "abc", one)},
      {"minutes_wrap", UserSeed(0, "65535", "1", edge_minutes)},
      {"name_length_0", UserSeed(0, "1", "1", no_name)},
      {"name_length_255", UserSeed(0, "1", "1", long_name)},
      {"empty_file", UserSeed(0, "20", "30", "")},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS-DIRECTORY\n");
    return 1;
  }
  const std::filesystem::path root = argv[1];
  WriteSeeds(root / "conversions", ConversionSeeds());
  WriteSeeds(root / "drop_file", DropFileSeeds());
  WriteSeeds(root / "user_record", UserRecordSeeds());
  return 0;
}
