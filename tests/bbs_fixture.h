#pragma once
// A demo BBS in a scratch directory, with one node directory per caller, and
// the checks that its files are each either as they were or completely new.

#include <filesystem>
#include <string>
#include <vector>

#include "demo_bbs.h"
#include "fakes.h"

namespace proof {

inline constexpr int kNewLevel = 20;
inline constexpr int kAddTime = 30;

class Bbs {
 public:
  /// `callers` users, each with a node directory nodeN holding a drop file.
  explicit Bbs(int callers);
  /// Writes every file of the BBS as it was at the start.
  void Restore() const;

  std::filesystem::path Root() const { return dir_.path(); }
  std::filesystem::path Node(int caller) const;
  std::filesystem::path System() const { return dir_.path() / "sys"; }
  /// The arguments that upgrade `caller`: level 20, 30 minutes more.
  std::vector<std::string> Args(int caller) const;

  std::string UsersFile() const;
  std::string Log() const;
  /// The drop file of `caller` as it is now, under whatever spelling.
  std::string DropFile(int caller) const;

  /// How many upgrades `caller`'s record shows (0 when untouched); fails the
  /// test when the record is neither old nor whole upgrades, or the users
  /// file changed its size.
  int Upgrades(int caller) const;
  /// Fails the test when a record other than `caller`'s differs.
  void ExpectOnlyRecordChanged(int caller) const;
  /// True when the drop file of `caller` is the old one, false when it is the
  /// rewritten one; fails the test when it is anything else.
  bool DropFileIsOld(int caller) const;
  /// How many log lines were added for `caller`; fails the test when the log
  /// is not the old log followed by whole lines.
  int LogLines(int caller) const;
  /// Fails the test when a node directory holds anything but its drop file.
  void ExpectNoStrayFiles(int caller) const;

  const std::vector<demo::DemoUser>& users() const { return users_; }
  std::string OldLog() const;

 private:
  fakes::ScratchDir dir_;
  std::vector<demo::DemoUser> users_;
};

}  // namespace proof
