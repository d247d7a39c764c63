#pragma once
// A file replaced whole: the new contents are written beside the target and
// take its place in one step at Commit, so a reader finds the old file or the
// new one, never a part of either.
//
// Each operation leaves its result pending (see io_result.h); Write and
// Commit do nothing while a result is pending.

#include <string>
#include <string_view>

namespace runtime {

struct AtomicFile {
  std::string target;
  std::string temp_name;  // the new file beside the target, once created
  int handle = -1;        // the DOS handle of the new file while open
  bool committed = false;

  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  /// A file never committed is closed and deleted: every way out before the
  /// commit leaves the target as it was. A commit is never implied.
  ~AtomicFile();
};

/// Creates the new, empty file that is to replace `target` (any case) in its
/// directory. 5 when `target` is read-only or a directory.
void Create(AtomicFile& f, std::string_view target);
/// Creates the new file with `bytes` in it (fewer written: 101).
void Create(AtomicFile& f, std::string_view target, std::string_view bytes);
/// Creates ahead of its commit, where no one sees it until then, the new file
/// with `bytes` that is to replace `name` (any case); its target is the full
/// name of `name`. It is on the disk with the target's owner, group and
/// permission bits at once, so that the commit has little left to do;
/// nothing more is written to it. True when made; nothing is made where the
/// host cannot make it so. Never ends the run; the pending result stays.
bool CreateAhead(AtomicFile& f, std::string_view name, std::string_view bytes);
/// Writes `bytes` into the new file; fewer bytes written give 101.
void Write(AtomicFile& f, std::string_view bytes);
/// Puts the new file on the disk and in the place of the target; the name
/// keeps the target's spelling. On a failure the target stays as it was.
void Commit(AtomicFile& f);
/// Gives up a new file not committed now, as the destructor does: the
/// target stays as it was. No result.
void Abandon(AtomicFile& f);

}  // namespace runtime
