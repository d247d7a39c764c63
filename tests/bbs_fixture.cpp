#include "bbs_fixture.h"

#include <gtest/gtest.h>

namespace proof {

Bbs::Bbs(int callers) {
  for (int i = 0; i < callers; ++i) {
    users_.push_back({"CALLER " + std::to_string(i), 10,
                      static_cast<int16_t>(40 + i)});
  }
  Restore();
}

std::filesystem::path Bbs::Node(int caller) const {
  return dir_.path() / ("node" + std::to_string(caller));
}

void Bbs::Restore() const {
  std::string users_file;
  for (std::size_t i = 0; i < users_.size(); ++i) {
    users_file += demo::UserRecordBytes(users_[i], static_cast<int>(i));
  }
  dir_.Put("sys/SFUSERS.DAT", users_file);
  dir_.Put("sys/HeySysOp.Log", OldLog());
  for (std::size_t i = 0; i < users_.size(); ++i) {
    const auto node = Node(static_cast<int>(i));
    std::filesystem::remove_all(node);
    dir_.Put(node.filename().string() + "/SFDOORS.DAT",
             demo::DropFileBytes(static_cast<int>(i), users_[i].name,
                                 users_[i].minutes, users_[i].security_level));
  }
}

std::vector<std::string> Bbs::Args(int caller) const {
  return {std::to_string(kNewLevel), std::to_string(kAddTime), System().string(),
          Node(caller).string()};
}

std::string Bbs::UsersFile() const { return dir_.Get("sys/SFUSERS.DAT"); }
std::string Bbs::Log() const { return dir_.Get("sys/HeySysOp.Log"); }
std::string Bbs::OldLog() const {
  return "SYSOP Was Upgraded to a 255 Via The VORN\r\n";
}

std::string Bbs::DropFile(int caller) const {
  for (const auto& entry : std::filesystem::directory_iterator(Node(caller))) {
    const std::string name = entry.path().filename().string();
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    if (upper == "SFDOORS.DAT") {
      return dir_.Get(Node(caller).filename().string() + "/" + name);
    }
  }
  return "(no drop file)";
}

int Bbs::Upgrades(int caller) const {
  const std::string file = UsersFile();
  const std::size_t size = demo::kUserRecordSize;
  EXPECT_EQ(file.size(), users_.size() * size) << "the users file changed size";
  const demo::DemoUser& who = users_.at(static_cast<std::size_t>(caller));
  const std::string now = file.substr(static_cast<std::size_t>(caller) * size, size);
  for (int times = 0; times <= 8; ++times) {
    demo::DemoUser upgraded = who;
    if (times > 0) {
      upgraded.security_level = kNewLevel;
      upgraded.minutes = static_cast<int16_t>(who.minutes + kAddTime * times);
    }
    if (now == demo::UserRecordBytes(upgraded, caller)) return times;
  }
  ADD_FAILURE() << "record " << caller << " is torn";
  return -1;
}

void Bbs::ExpectOnlyRecordChanged(int caller) const {
  const std::string file = UsersFile();
  const std::size_t size = demo::kUserRecordSize;
  for (std::size_t i = 0; i < users_.size(); ++i) {
    if (static_cast<int>(i) == caller) continue;
    EXPECT_TRUE(file.substr(i * size, size) ==
                demo::UserRecordBytes(users_[i], static_cast<int>(i)))
        << "record " << i << " changed";
  }
}

bool Bbs::DropFileIsOld(int caller) const {
  const demo::DemoUser& who = users_.at(static_cast<std::size_t>(caller));
  const std::string now = DropFile(caller);
  if (now == demo::DropFileBytes(caller, who.name, who.minutes,
                                 who.security_level)) {
    return true;
  }
  EXPECT_EQ(now, demo::DropFileBytes(caller, who.name, who.minutes + kAddTime,
                                     kNewLevel))
      << "drop file of " << caller << " is neither old nor new";
  return false;
}

int Bbs::LogLines(int caller) const {
  const std::string log = Log();
  EXPECT_EQ(log.rfind(OldLog(), 0), 0u) << "earlier log lines changed";
  const std::string line = users_.at(static_cast<std::size_t>(caller)).name +
                           " Was Upgraded to a " + std::to_string(kNewLevel) +
                           " Via The VORN\r\n";
  int count = 0;
  for (std::size_t at = log.find(line); at != std::string::npos;
       at = log.find(line, at + 1)) {
    ++count;
  }
  return count;
}

void Bbs::ExpectNoStrayFiles(int caller) const {
  for (const auto& entry : std::filesystem::directory_iterator(Node(caller))) {
    std::string upper = entry.path().filename().string();
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(upper, "SFDOORS.DAT") << "stray file " << entry.path();
  }
}

}  // namespace proof
