#include "faulty_dos_files.h"

#include <algorithm>

namespace fakes {

using platform::DosError;

const char* NameOf(DosCall call) {
  static const char* const kNames[] = {
      "Open",
      "Create",
      "Read",
      "Write",
      "Seek",
      "Close",
      "LockRegion",
      "FindFirst",
      "OpenForAppend",
      "CutAndAppend",
      "Delete",
      "CreateReplacement",
      "CreateReplacementWith",
      "CommitReplacement",
      "Commit",
      "ChangeDir",
  };
  return kNames[static_cast<int>(call)];
}

FaultyDosFiles::FaultyDosFiles(std::vector<DosFault> faults)
    : real_(*platform::TheHost.files),
      saved_(platform::TheHost),
      calls_(static_cast<int>(DosCall::ChangeDir) + 1, 0) {
  for (const DosFault& f : faults) Add(f);
  platform::TheHost.files = this;
}

FaultyDosFiles::~FaultyDosFiles() { platform::TheHost.files = saved_.files; }

void FaultyDosFiles::Add(DosFault fault) {
  planned_.push_back({fault, Calls(fault.call) + fault.nth});
}

int FaultyDosFiles::Calls(DosCall call) const {
  return calls_[static_cast<int>(call)];
}

bool FaultyDosFiles::AllReached() const {
  return std::all_of(planned_.begin(), planned_.end(),
                     [](const Planned& p) { return p.reached; });
}

const DosFault* FaultyDosFiles::Next(DosCall call) {
  const int n = ++calls_[static_cast<int>(call)];
  for (Planned& p : planned_) {
    if (p.fault.call == call && p.at == n) {
      p.reached = true;
      return &p.fault;
    }
  }
  return nullptr;
}

uint8_t FaultyDosFiles::VersionMajor() { return real_.VersionMajor(); }

DosError FaultyDosFiles::Open(std::string_view name, uint8_t mode,
                              int& handle) {
  if (const DosFault* f = Next(DosCall::Open)) return f->error;
  return real_.Open(name, mode, handle);
}

DosError FaultyDosFiles::Create(std::string_view name, int& handle) {
  if (const DosFault* f = Next(DosCall::Create)) return f->error;
  return real_.Create(name, handle);
}

DosError FaultyDosFiles::Read(int handle, void* buffer, std::size_t count,
                              std::size_t& got) {
  const DosFault* f = Next(DosCall::Read);
  if (f && f->flipped) {
    const DosError e = real_.Read(handle, buffer, count, got);
    if (*f->flipped < got) static_cast<uint8_t*>(buffer)[*f->flipped] ^= 0x40;
    return e;
  }
  if (f && !f->count) {
    got = 0;
    return f->error;
  }
  if (f) count = std::min(count, *f->count);
  return real_.Read(handle, buffer, count, got);
}

DosError FaultyDosFiles::Write(int handle, const void* buffer,
                               std::size_t count, std::size_t& put) {
  if (const DosFault* f = Next(DosCall::Write)) {
    if (f->lost) {
      put = count;
      return DosError::None;
    }
    if (!f->count) {
      put = 0;
      return f->error;
    }
    // A write of 0 bytes would cut the file: a short write moves at least one.
    count = std::min(count, std::max<std::size_t>(*f->count, 1));
  }
  return real_.Write(handle, buffer, count, put);
}

DosError FaultyDosFiles::Seek(int handle, int64_t offset,
                              platform::SeekFrom from, int64_t& position) {
  if (const DosFault* f = Next(DosCall::Seek)) return f->error;
  return real_.Seek(handle, offset, from, position);
}

DosError FaultyDosFiles::Close(int handle) {
  const DosFault* f = Next(DosCall::Close);
  const DosError e = real_.Close(handle);
  return f ? f->error : e;
}

DosError FaultyDosFiles::LockRegion(int handle, platform::LockOp op,
                                    uint32_t offset, uint32_t length) {
  if (const DosFault* f = Next(DosCall::LockRegion)) return f->error;
  return real_.LockRegion(handle, op, offset, length);
}

DosError FaultyDosFiles::FindFirst(std::string_view name, uint8_t attr_mask) {
  if (const DosFault* f = Next(DosCall::FindFirst)) return f->error;
  return real_.FindFirst(name, attr_mask);
}

DosError FaultyDosFiles::OpenForAppend(std::string_view name, uint8_t mode,
                                       int& handle) {
  if (const DosFault* f = Next(DosCall::OpenForAppend)) return f->error;
  return real_.OpenForAppend(name, mode, handle);
}

DosError FaultyDosFiles::CutAndAppend(int handle, std::string_view bytes,
                                      char mark, std::size_t window) {
  if (const DosFault* f = Next(DosCall::CutAndAppend)) return f->error;
  return real_.CutAndAppend(handle, bytes, mark, window);
}

DosError FaultyDosFiles::Delete(std::string_view name) {
  if (const DosFault* f = Next(DosCall::Delete)) return f->error;
  return real_.Delete(name);
}

DosError FaultyDosFiles::CreateReplacement(std::string_view target,
                                           std::string& temp_name,
                                           int& handle) {
  if (const DosFault* f = Next(DosCall::CreateReplacement)) return f->error;
  return real_.CreateReplacement(target, temp_name, handle);
}

DosError FaultyDosFiles::CreateReplacementWith(std::string_view target,
                                               std::string_view bytes,
                                               platform::NewFile how,
                                               std::string& temp_name,
                                               int& handle) {
  if (const DosFault* f = Next(DosCall::CreateReplacementWith)) {
    return f->error;
  }
  return real_.CreateReplacementWith(target, bytes, how, temp_name, handle);
}

DosError FaultyDosFiles::CommitReplacement(int handle,
                                           std::string_view temp_name,
                                           std::string_view target) {
  if (const DosFault* f = Next(DosCall::CommitReplacement)) {
    // The handle is closed whatever the answer; the target stays as it was.
    real_.Close(handle);
    return f->error;
  }
  return real_.CommitReplacement(handle, temp_name, target);
}

DosError FaultyDosFiles::FullName(std::string_view name, std::string& full) {
  return real_.FullName(name, full);
}

DosError FaultyDosFiles::Commit(int handle) {
  if (const DosFault* f = Next(DosCall::Commit)) return f->error;
  return real_.Commit(handle);
}

bool FaultyDosFiles::SelectDrive(char letter) {
  return real_.SelectDrive(letter);
}

DosError FaultyDosFiles::ChangeDir(std::string_view path) {
  if (const DosFault* f = Next(DosCall::ChangeDir)) return f->error;
  return real_.ChangeDir(path);
}

DosError FaultyDosFiles::ExtendedError() { return real_.ExtendedError(); }

}  // namespace fakes
