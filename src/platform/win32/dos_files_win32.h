#pragma once
// The DOS file services on Windows: one CreateFileW handle per DOS handle,
// the DOS sharing byte mapped to Windows' own share modes, region locks with
// LockFileEx. How each DOS rule is met is described before the code in
// dos_files_win32.cpp.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_files.h"

namespace platform::win32 {

/// A DOS name as a Windows path: "/" becomes "\", the text in UTF-8 (as the
/// command line's words come, see Utf8Arguments) becomes UTF-16.
std::wstring WidePath(std::string_view dos_name);

/// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8Of(const wchar_t* wide);

/// The dwShareMode of a DOS sharing mode (0 compatibility, 1 deny all,
/// 2 deny write, 3 deny read, 4 deny none). Compatibility mode has no
/// Windows equivalent: it shares both ways, and its conflicts with the deny
/// modes come from the share-mode slots.
uint32_t ShareModeFor(int sharing);

class WinDosFiles : public DosFiles {
 public:
  ~WinDosFiles() override;
  uint8_t VersionMajor() override;
  DosError Open(std::string_view name, uint8_t mode, int& handle) override;
  DosError Create(std::string_view name, int& handle) override;
  DosError Read(int handle, void* buffer, std::size_t count,
                std::size_t& got) override;
  DosError Write(int handle, const void* buffer, std::size_t count,
                 std::size_t& put) override;
  DosError Seek(int handle, int64_t offset, SeekFrom from,
                int64_t& position) override;
  DosError Close(int handle) override;
  DosError LockRegion(int handle, LockOp op, uint32_t offset,
                      uint32_t length) override;
  DosError FindFirst(std::string_view name, uint8_t attr_mask) override;
  DosError OpenForAppend(std::string_view name, uint8_t mode,
                         int& handle) override;
  DosError Delete(std::string_view name) override;
  DosError CreateReplacement(std::string_view target, std::string& temp_name,
                             int& handle) override;
  /// FlushFileBuffers, the attributes of `target`, CloseHandle, then
  /// MoveFileExW over `target` in the spelling it has on the disk; where
  /// Windows refuses that because another process has `target` open, the
  /// new bytes are written over the old file in place, and the new file goes.
  DosError CommitReplacement(int handle, std::string_view temp_name,
                             std::string_view target) override;
  /// FlushFileBuffers; a device, which has nothing to flush, succeeds.
  DosError Commit(int handle) override;
  bool SelectDrive(char letter) override;
  DosError ChangeDir(std::string_view path) override;
  DosError ExtendedError() override;

 private:
  struct OpenFile {
    void* handle = nullptr;  // the Windows HANDLE; null for a free entry
    bool append = false;     // every write lands at the end of the file
    uint8_t slots = 0;       // share-mode slots held (bit n = slot n)
    // The region locks made through this handle: offset and length.
    std::vector<std::pair<uint32_t, uint32_t>> locks;
  };
  DosError OpenWith(std::string_view name, uint8_t mode, uint32_t disposition,
                    bool append, int& handle);
  OpenFile* Find(int handle);
  /// Keeps `f` in a free entry; its DOS handle number.
  int Adopt(OpenFile f);
  DosError Flush(int handle);
  DosError CopyAttributes(int handle, std::string_view model);
  DosError Rename(std::string_view from, std::string_view to);
  /// Writes the bytes of `from` over `to`, opened as the program opens its
  /// files, and cuts it to their length.
  DosError WriteOver(std::string_view from, std::string_view to);
  DosError CheckTransfer(OpenFile& f, int64_t start, std::size_t count);

  std::vector<OpenFile> files_;
  DosError extended_ = DosError::None;  // the cause of the last failed open
};

}  // namespace platform::win32
