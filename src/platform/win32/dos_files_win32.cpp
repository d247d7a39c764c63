// The DOS file services on Windows.
//
// Share modes. Windows has DOS's deny modes itself: CreateFileW's dwShareMode
// says what the other opens may do, and Windows refuses an open whose access
// an existing open denies, or that denies an existing open's access, with 32
// (reported as 5, as DOS's open reports it). Deny all is a share mode of 0,
// deny write FILE_SHARE_READ, deny read FILE_SHARE_WRITE, deny none both;
// that gives every cell of the DOS rule (kShareRules) between two deny modes.
// Compatibility mode has no Windows equivalent. A compatibility open shares
// both ways, and the compatibility cells of the rule come from the same
// share-mode slots that the Linux build uses, here one-byte LockFileEx locks
// past 4 GiB (kShareSlotBase + slot): a compatibility open holds slot 0 with
// a shared lock, an open in any deny mode slot 1, and each is refused while
// another open holds the other slot. Probe and claim happen under an
// exclusive lock on slot 15, held only for that moment, so two opens never
// pass each other between them. Closing the handle drops its slots.
//
// Region locks. LockFileEx and UnlockFileEx on exactly the bytes named:
// exclusive, refused with 33 when another handle holds part of the range; an
// unlock must name a lock exactly. Windows refuses a read or write into bytes
// that another handle has locked (33, reported as 5), Wine does not; so every
// transfer first checks its range, as the Linux build does, and refuses with
// 5 before any byte moves. The check tries an exclusive lock on each part of
// the range that this handle has not locked itself, and lets it go at once;
// it and every lock change run under the slot-15 lock, so no node of ours
// locks between the check and the transfer.
//
// Names and directories. Windows ignores case itself and takes "\" and "/".
// A change of directory into a missing directory answers 2 on Windows and
// under Wine; DOS answers 3. Drive letters are real drives.
//
// Nothing waits for long: the slot-15 lock is tried without blocking and
// again every millisecond for a second at most; a program that keeps a lock
// over it (a lock on the whole file) makes the open answer 5, and a read or
// write 5, as another node's share mode or lock would.
//
// Known gaps.
//   - The check's lock may make another program's LockFileEx fail for the
//     moment it is held; nodes of this program wait for it on slot 15.
//   - The share mode of a compatibility open is deny none towards programs
//     that do not look at the slots.

#include "platform/win32/dos_files_win32.h"

#include <windows.h>

#include <algorithm>

#include "platform/host.h"
#include "platform/open_mode.h"
#include "platform/share_rules.h"
#include "platform/win32/error_map_win32.h"

namespace platform::win32 {
namespace {

// The DOS version this layer answers: DOS 5, which has share modes.
constexpr uint8_t kDosVersionMajor = 5;

// DOS handles 0-4 are the standard devices; files get the numbers after them.
constexpr int kFirstHandle = 5;

// How many temporary names a replacement tries before it gives up; another
// name is taken only while the earlier ones exist already.
constexpr int kTempNameTries = 100;

// How old a temporary file of a replacement is before it counts as left by a
// run that was killed, in 100 ns units: a minute, ten times a run's length.
constexpr ULONGLONG kStaleAfter = 60ULL * 10000000ULL;

// Attributes a replacement takes over from the old file.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

constexpr int64_t kDosSpace = 0x100000000;  // DOS offsets are 32-bit

// How long a lock that our own nodes hold only for a moment (the slot-15
// mutex) is waited for, in milliseconds of real time.
constexpr ULONGLONG kLockWaitMs = 1000;

// The slots that decide the compatibility cells of the sharing rule.
constexpr uint8_t kCompatSlots = (1u << kSlotCompat) | (1u << kSlotAnyDeny);

DosError LastError(ErrorContext context) {
  return DosErrorFromWin32(GetLastError(), context);
}

OVERLAPPED At(int64_t offset) {
  OVERLAPPED o = {};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

bool LockBytes(HANDLE h, int64_t offset, int64_t length, bool exclusive) {
  OVERLAPPED o = At(offset);
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return LockFileEx(h, flags, 0, static_cast<DWORD>(length & 0xFFFFFFFF),
                    static_cast<DWORD>(length >> 32), &o) != 0;
}

bool UnlockBytes(HANDLE h, int64_t offset, int64_t length) {
  OVERLAPPED o = At(offset);
  return UnlockFileEx(h, 0, static_cast<DWORD>(length & 0xFFFFFFFF),
                      static_cast<DWORD>(length >> 32), &o) != 0;
}

// Whether another handle holds a lock on any byte of the range: an exclusive
// lock of ours on it is refused.
bool HeldByOther(HANDLE h, int64_t offset, int64_t length) {
  if (!LockBytes(h, offset, length, true)) return true;
  UnlockBytes(h, offset, length);
  return false;
}

// The slot-15 lock around one probe and claim, one lock change or one check
// and transfer. Another node holds it only for such a moment, so it is waited
// for kLockWaitMs of real time at most: a lock over it that another program
// keeps (a lock on the whole file) counts as a refusal, as another node's
// share mode would. A break signal ends the wait, so the run can end.
class SlotMutex {
 public:
  explicit SlotMutex(HANDLE h) : h_(h) {
    const ULONGLONG deadline = GetTickCount64() + kLockWaitMs;
    while (!LockBytes(h_, kShareSlotBase + kSlotMutex, 1, true)) {
      if (BreakSignal != 0 || GetLastError() != ERROR_LOCK_VIOLATION ||
          GetTickCount64() >= deadline) {
        return;
      }
      Sleep(1);
    }
    held_ = true;
  }
  ~SlotMutex() {
    if (held_) UnlockBytes(h_, kShareSlotBase + kSlotMutex, 1);
  }
  SlotMutex(const SlotMutex&) = delete;
  SlotMutex& operator=(const SlotMutex&) = delete;
  bool held() const { return held_; }

 private:
  HANDLE h_;
  bool held_ = false;
};

// Claims the compatibility-cell slots of an open of `kind` on `h`; the slots
// it holds come back in `held`.
DosError ClaimSlots(HANDLE h, int kind, uint8_t& held) {
  held = 0;
  const SlotPlan plan = PlanFor(kind);
  SlotMutex mutex(h);
  if (!mutex.held()) return DosError::AccessDenied;
  for (int slot = 0; slot < 8; ++slot) {
    if ((plan.refused_by & kCompatSlots & (1u << slot)) == 0) continue;
    if (HeldByOther(h, kShareSlotBase + slot, 1)) return DosError::AccessDenied;
  }
  for (int slot = 0; slot < 8; ++slot) {
    if ((plan.holds & kCompatSlots & (1u << slot)) == 0) continue;
    if (!LockBytes(h, kShareSlotBase + slot, 1, false)) {
      return DosError::AccessDenied;  // another program holds the file
    }
    held |= static_cast<uint8_t>(1u << slot);
  }
  return DosError::None;
}

bool HasAttribute(const std::wstring& path, DWORD attribute) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & attribute) != 0;
}

// `path` with its last component as the directory spells it, when it exists.
std::wstring OnDiskSpelling(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return path;
  FindClose(search);
  const std::size_t cut = path.find_last_of(L"\\:");
  return (cut == std::wstring::npos ? std::wstring()
                                    : path.substr(0, cut + 1)) +
         found.cFileName;
}

// The name of the `n`th temporary file of a replacement of `target`.
std::string TempName(std::string_view target, int n) {
  return std::string(target) + "." + std::to_string(n) + ".tmp";
}

// A temporary file of a replacement that no run makes use of any more: older
// than a run lasts, and open in no process (a run keeps its own open without
// sharing deletion until it takes the old file's place) is removed.
void RemoveIfStale(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return;
  }
  if ((data.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return;
  }
  FILETIME now_time;
  GetSystemTimeAsFileTime(&now_time);
  ULARGE_INTEGER now, written;
  now.LowPart = now_time.dwLowDateTime;
  now.HighPart = now_time.dwHighDateTime;
  written.LowPart = data.ftLastWriteTime.dwLowDateTime;
  written.HighPart = data.ftLastWriteTime.dwHighDateTime;
  if (now.QuadPart >= written.QuadPart + kStaleAfter) DeleteFileW(path.c_str());
}

}  // namespace

std::wstring WidePath(std::string_view dos_name) {
  std::string name(dos_name);
  std::replace(name.begin(), name.end(), '/', '\\');
  if (name.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, name.data(),
                                    static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                      wide.data(), n);
  return wide;
}

std::string Utf8Of(const wchar_t* wide) {
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
  text.pop_back();  // the terminating null
  return text;
}

uint32_t ShareModeFor(int sharing) {
  switch (sharing) {
    case kShareDenyAll:
      return 0;
    case kShareDenyWrite:
      return FILE_SHARE_READ;
    case kShareDenyRead:
      return FILE_SHARE_WRITE;
    default:  // deny none, and compatibility (see the slots)
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
}

WinDosFiles::~WinDosFiles() {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].handle != nullptr) Close(static_cast<int>(i) + kFirstHandle);
  }
}

WinDosFiles::OpenFile* WinDosFiles::Find(int handle) {
  const int i = handle - kFirstHandle;
  if (i < 0 || i >= static_cast<int>(files_.size())) return nullptr;
  return files_[i].handle == nullptr ? nullptr : &files_[i];
}

int WinDosFiles::Adopt(OpenFile f) {
  auto free_entry = std::find_if(files_.begin(), files_.end(),
                                 [](const OpenFile& e) { return !e.handle; });
  if (free_entry == files_.end()) {
    files_.emplace_back();
    free_entry = files_.end() - 1;
  }
  *free_entry = std::move(f);
  return static_cast<int>(free_entry - files_.begin()) + kFirstHandle;
}

uint8_t WinDosFiles::VersionMajor() { return kDosVersionMajor; }

DosError WinDosFiles::OpenWith(std::string_view name, uint8_t mode,
                               uint32_t disposition, bool append, int& handle) {
  handle = -1;
  const int access = AccessOf(mode);
  int sharing = SharingOf(mode);
  if (access > kAccessReadWrite || sharing > kShareDenyNone) {
    return DosError::InvalidAccess;
  }
  const std::wstring path = WidePath(name);
  // Windows refuses to write a read-only file, but Wine lets root do it: the
  // attribute is tested here, so that every writer is refused, as on DOS.
  if (WantsWrite(access) && HasAttribute(path, FILE_ATTRIBUTE_READONLY)) {
    extended_ = DosError::AccessDenied;
    return DosError::AccessDenied;
  }
  // A compatibility read-only open of a read-only file counts as deny write.
  if (sharing == kShareCompatibility && access == kAccessRead &&
      HasAttribute(path, FILE_ATTRIBUTE_READONLY)) {
    sharing = kShareDenyWrite;
  }
  const DWORD rights = access == kAccessRead    ? GENERIC_READ
                       : access == kAccessWrite ? GENERIC_WRITE
                                                : GENERIC_READ | GENERIC_WRITE;
  // A directory cannot be opened without backup semantics: 5, as on DOS.
  const HANDLE h =
      CreateFileW(path.c_str(), rights, ShareModeFor(sharing), nullptr,
                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    const DosError e = LastError(ErrorContext::Open);
    // Another open's share mode, or a lock of another: 59h says 32.
    extended_ = err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION
                    ? DosError::SharingViolation
                    : e;
    return e;
  }
  OpenFile f;
  f.handle = h;
  f.append = append;
  const DosError claimed = ClaimSlots(h, sharing * 3 + access, f.slots);
  if (claimed != DosError::None) {
    CloseHandle(h);
    extended_ = claimed == DosError::AccessDenied ? DosError::SharingViolation
                                                  : claimed;
    return claimed;
  }
  handle = Adopt(std::move(f));
  return DosError::None;
}

DosError WinDosFiles::Open(std::string_view name, uint8_t mode, int& handle) {
  return OpenWith(name, mode, OPEN_EXISTING, false, handle);
}

DosError WinDosFiles::OpenForAppend(std::string_view name, uint8_t mode,
                                    int& handle) {
  handle = -1;
  if (!WantsWrite(AccessOf(mode))) {
    return DosError::InvalidAccess;  // appending needs write access
  }
  return OpenWith(name, mode, OPEN_EXISTING, true, handle);
}

DosError WinDosFiles::Create(std::string_view name, int& handle) {
  // Opened without emptying first: a file that another node holds in a deny
  // mode is refused before any of its bytes are lost.
  DosError e =
      OpenWith(name, OpenModeByte(kAccessReadWrite, kShareCompatibility),
               OPEN_ALWAYS, false, handle);
  if (e != DosError::None) return e;
  if (!SetEndOfFile(static_cast<HANDLE>(Find(handle)->handle))) {
    e = LastError(ErrorContext::Write);
    Close(handle);
    handle = -1;
  }
  return e;
}

DosError WinDosFiles::CheckTransfer(OpenFile& f, int64_t start,
                                    std::size_t count) {
  int64_t end = start + static_cast<int64_t>(count);
  if (end > kDosSpace) end = kDosSpace;
  // The parts of the range that this handle has not locked itself.
  std::vector<std::pair<int64_t, int64_t>> own;
  for (const auto& [offset, length] : f.locks) {
    own.emplace_back(offset, static_cast<int64_t>(offset) + length);
  }
  std::sort(own.begin(), own.end());
  int64_t at = start;
  for (const auto& [lo, hi] : own) {
    if (at >= end) break;
    if (hi <= at) continue;
    if (lo > at && HeldByOther(f.handle, at, std::min(lo, end) - at)) {
      return DosError::AccessDenied;
    }
    at = std::max(at, hi);
  }
  if (at < end && HeldByOther(f.handle, at, end - at)) {
    return DosError::AccessDenied;
  }
  return DosError::None;
}

DosError WinDosFiles::Read(int handle, void* buffer, std::size_t count,
                           std::size_t& got) {
  got = 0;
  OpenFile* f = Find(handle);
  if (f == nullptr) return DosError::InvalidHandle;
  const HANDLE h = f->handle;
  LARGE_INTEGER pos = {};
  if (!SetFilePointerEx(h, pos, &pos, FILE_CURRENT)) {
    return LastError(ErrorContext::Read);
  }
  SlotMutex mutex(h);
  if (!mutex.held()) return DosError::AccessDenied;
  const DosError locked = CheckTransfer(*f, pos.QuadPart, count);
  if (locked != DosError::None) return locked;
  auto* bytes = static_cast<char*>(buffer);
  while (got < count) {
    DWORD n = 0;
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>(count - got, 0x10000000));
    if (!ReadFile(h, bytes + got, want, &n, nullptr)) {
      return got > 0 ? DosError::None : LastError(ErrorContext::Read);
    }
    if (n == 0) break;
    got += n;
  }
  return DosError::None;
}

DosError WinDosFiles::Write(int handle, const void* buffer, std::size_t count,
                            std::size_t& put) {
  put = 0;
  OpenFile* f = Find(handle);
  if (f == nullptr) return DosError::InvalidHandle;
  const HANDLE h = f->handle;
  LARGE_INTEGER pos = {};
  if (!SetFilePointerEx(h, pos, &pos, FILE_CURRENT)) {
    return LastError(ErrorContext::Write);
  }
  SlotMutex mutex(h);
  if (!mutex.held()) return DosError::AccessDenied;
  if (count == 0) {
    // DOS cuts the file at the file position on a write of no bytes.
    if (!SetEndOfFile(h)) return LastError(ErrorContext::Write);
    return DosError::None;
  }
  if (f->append) {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(h, &size)) return LastError(ErrorContext::Write);
    pos = size;
  }
  const DosError locked = CheckTransfer(*f, pos.QuadPart, count);
  if (locked != DosError::None) return locked;
  const auto* bytes = static_cast<const char*>(buffer);
  while (put < count) {
    DWORD n = 0;
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>(count - put, 0x10000000));
    BOOL ok;
    if (f->append) {
      // An offset of all ones writes at the end of the file in the same step
      // as the write, so lines that several nodes append at the same moment
      // follow each other instead of landing on the same bytes.
      OVERLAPPED end = {};
      end.Offset = 0xFFFFFFFF;
      end.OffsetHigh = 0xFFFFFFFF;
      ok = WriteFile(h, bytes + put, want, &n, &end);
    } else {
      ok = WriteFile(h, bytes + put, want, &n, nullptr);
    }
    if (!ok) {
      if (put == 0) return LastError(ErrorContext::Write);
      break;
    }
    if (n == 0) break;
    put += n;
  }
  if (put > 0 && put < count && f->append) {
    // An append that stopped part-way (a full disk) would leave a cut line at
    // the end of a log: while this handle's bytes are still the file's last,
    // they are taken off again. The caller still sees the short count.
    LARGE_INTEGER size = {};
    if (GetFileSizeEx(h, &size)) {
      LARGE_INTEGER cut;
      cut.QuadPart = size.QuadPart - static_cast<LONGLONG>(put);
      LARGE_INTEGER here = {};
      if (SetFilePointerEx(h, here, &here, FILE_CURRENT) &&
          here.QuadPart == size.QuadPart &&
          SetFilePointerEx(h, cut, nullptr, FILE_BEGIN)) {
        SetEndOfFile(h);
      }
    }
  }
  return DosError::None;
}

DosError WinDosFiles::Seek(int handle, int64_t offset, SeekFrom from,
                           int64_t& position) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return DosError::InvalidHandle;
  LARGE_INTEGER to;
  DWORD method = FILE_BEGIN;
  to.QuadPart = offset;
  switch (from) {
    case SeekFrom::Start:
      // DOS takes the offset from the start as an unsigned 32-bit number.
      to.QuadPart = static_cast<uint32_t>(offset);
      break;
    case SeekFrom::Current:
      method = FILE_CURRENT;
      break;
    case SeekFrom::End:
      method = FILE_END;
      break;
  }
  LARGE_INTEGER at = {};
  if (!SetFilePointerEx(f->handle, to, &at, method)) {
    return LastError(ErrorContext::Other);
  }
  position = at.QuadPart;
  return DosError::None;
}

DosError WinDosFiles::Close(int handle) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return DosError::InvalidHandle;
  const HANDLE h = f->handle;
  // Windows drops a closed handle's locks only when it gets round to it;
  // they go here, so the next node finds the file free at once.
  for (const auto& [offset, length] : f->locks) UnlockBytes(h, offset, length);
  for (int slot = 0; slot < 8; ++slot) {
    if ((f->slots & (1u << slot)) != 0)
      UnlockBytes(h, kShareSlotBase + slot, 1);
  }
  *f = {};
  if (!CloseHandle(h)) return LastError(ErrorContext::Write);
  return DosError::None;
}

DosError WinDosFiles::LockRegion(int handle, LockOp op, uint32_t offset,
                                 uint32_t length) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return DosError::InvalidHandle;
  if (op != LockOp::Lock && op != LockOp::Unlock) {
    return DosError::InvalidFunction;
  }
  if (length == 0) return DosError::None;
  int64_t span = length;
  if (span > kDosSpace - offset) span = kDosSpace - offset;
  SlotMutex mutex(f->handle);
  if (!mutex.held()) return DosError::LockViolation;
  if (op == LockOp::Lock) {
    if (!LockBytes(f->handle, offset, span, true)) {
      return LastError(ErrorContext::Other);
    }
    f->locks.emplace_back(offset, static_cast<uint32_t>(span));
    return DosError::None;
  }
  if (!UnlockBytes(f->handle, offset, span)) {
    return LastError(ErrorContext::Other);
  }
  const auto it =
      std::find(f->locks.begin(), f->locks.end(),
                std::make_pair(offset, static_cast<uint32_t>(span)));
  if (it != f->locks.end()) f->locks.erase(it);
  return DosError::None;
}

DosError WinDosFiles::FindFirst(std::string_view name, uint8_t attr_mask) {
  const std::wstring path = WidePath(name);
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES
               ? DosError::NoMoreFiles
               : DosErrorFromWin32(err, ErrorContext::Path);
  }
  bool matched = false;
  do {
    // Ordinary files match any mask; directories only a mask that asks for
    // them.
    const bool is_dir =
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    matched = !is_dir || (attr_mask & kAttrDirectory) != 0;
  } while (!matched && FindNextFileW(search, &found));
  FindClose(search);
  return matched ? DosError::None : DosError::NoMoreFiles;
}

DosError WinDosFiles::Delete(std::string_view name) {
  if (!DeleteFileW(WidePath(name).c_str()))
    return LastError(ErrorContext::Open);
  return DosError::None;
}

DosError WinDosFiles::CreateReplacement(std::string_view target,
                                        std::string& temp_name, int& handle) {
  handle = -1;
  temp_name.clear();
  const std::wstring path = WidePath(target);
  // Refused before anything is written: the old file stays as it is.
  if (HasAttribute(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
    return DosError::AccessDenied;
  }
  // The temporary files that killed runs left go first, up to the first
  // name that is free: without them, 100 would refuse every later run.
  for (int n = 0; n < kTempNameTries; ++n) {
    const std::wstring left = WidePath(TempName(target, n));
    if (GetFileAttributesW(left.c_str()) == INVALID_FILE_ATTRIBUTES) break;
    RemoveIfStale(left);
  }
  for (int n = 0; n < kTempNameTries; ++n) {
    // Beside the target, so that the rename stays within one volume.
    const std::string candidate = TempName(target, n);
    const HANDLE h =
        CreateFileW(WidePath(candidate).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
      return DosErrorFromWin32(err, ErrorContext::Open);
    }
    OpenFile f;
    f.handle = h;
    handle = Adopt(std::move(f));
    temp_name = candidate;
    return DosError::None;
  }
  return DosError::AccessDenied;  // as DOS answers for a directory without room
}

DosError WinDosFiles::Commit(int handle) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return DosError::InvalidHandle;
  if (GetFileType(f->handle) != FILE_TYPE_DISK) return DosError::None;
  return Flush(handle);
}

DosError WinDosFiles::ExtendedError() { return extended_; }

DosError WinDosFiles::Flush(int handle) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return DosError::InvalidHandle;
  if (!FlushFileBuffers(f->handle)) return LastError(ErrorContext::Write);
  return DosError::None;
}

DosError WinDosFiles::CopyAttributes(int handle, std::string_view model) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return DosError::InvalidHandle;
  const DWORD attrs = GetFileAttributesW(WidePath(model).c_str());
  // No old file: the new one keeps the ordinary attributes it was made with.
  if (attrs == INVALID_FILE_ATTRIBUTES) return DosError::None;
  FILE_BASIC_INFO info = {};
  info.FileAttributes = attrs & kKeptAttributes;
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(f->handle, FileBasicInfo, &info,
                                  sizeof info)) {
    return LastError(ErrorContext::Other);
  }
  return DosError::None;
}

DosError WinDosFiles::Rename(std::string_view from, std::string_view to) {
  // The old file keeps its spelling: a "SFDOORS.DAT" stays upper case.
  const std::wstring target = OnDiskSpelling(WidePath(to));
  // A read-only file is never replaced, even one that became so meanwhile.
  if (HasAttribute(target, FILE_ATTRIBUTE_READONLY)) {
    return DosError::AccessDenied;
  }
  // One step for a reader: the old file or the new one, and on the disk
  // before the call returns.
  if (MoveFileExW(WidePath(from).c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return DosError::None;
  }
  const DWORD err = GetLastError();
  // Windows lets no file take the place of one that another process has
  // open, even one that shares everything: the old file is written over
  // instead, as DOS rewrites it.
  if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) {
    const DosError e = WriteOver(from, to);
    if (e == DosError::None) DeleteFileW(WidePath(from).c_str());
    return e;
  }
  return DosErrorFromWin32(err, ErrorContext::Write);
}

DosError WinDosFiles::WriteOver(std::string_view from, std::string_view to) {
  std::string bytes;
  const HANDLE source =
      CreateFileW(WidePath(from).c_str(), GENERIC_READ, FILE_SHARE_READ,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source == INVALID_HANDLE_VALUE) return LastError(ErrorContext::Read);
  char buffer[4096];
  DWORD n = 0;
  BOOL ok;
  while ((ok = ReadFile(source, buffer, sizeof buffer, &n, nullptr)) && n > 0) {
    bytes.append(buffer, n);
  }
  const DosError read = ok ? DosError::None : LastError(ErrorContext::Read);
  CloseHandle(source);
  if (read != DosError::None) return read;
  // Opened as the program opens its files, so other nodes' share modes and
  // locks hold against it; written over, cut to its new length, flushed.
  int handle = -1;
  DosError e = OpenWith(to, OpenModeByte(kAccessReadWrite, kShareCompatibility),
                        OPEN_EXISTING, false, handle);
  if (e != DosError::None) return e;
  e = WriteWhole(handle, bytes.data(), bytes.size());
  std::size_t put = 0;
  if (e == DosError::None) e = Write(handle, nullptr, 0, put);
  if (e == DosError::None) e = Flush(handle);
  const DosError closed = Close(handle);
  return e != DosError::None ? e : closed;
}

bool WinDosFiles::SelectDrive(char letter) {
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
  if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return false;
  // "X:" goes to the drive's own current directory, as DOS keeps one per drive.
  const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', 0};
  return SetCurrentDirectoryW(drive) != 0;
}

DosError WinDosFiles::ChangeDir(std::string_view path) {
  const std::wstring wide = WidePath(path);
  // A device's name (C:\X\CON, C:\X\NUL) is no directory, whatever Windows
  // makes of it: DOS answers 3, as for a missing directory.
  const DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES &&
      (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return DosError::PathNotFound;
  }
  if (!SetCurrentDirectoryW(wide.c_str())) {
    const DosError e = LastError(ErrorContext::Path);
    // A change of directory holds no handle: an invalid one is a device.
    return e == DosError::InvalidHandle ? DosError::PathNotFound : e;
  }
  return DosError::None;
}

DosError WinDosFiles::CommitReplacement(int handle, std::string_view temp_name,
                                        std::string_view target) {
  DosError e = Flush(handle);
  if (e == DosError::None) e = CopyAttributes(handle, target);
  const DosError closed = Close(handle);
  if (e != DosError::None) return e;
  if (closed != DosError::None) return closed;
  return Rename(temp_name, target);
}

}  // namespace platform::win32
