#pragma once
// DOS error numbers, as the DOS services and the runtime's I/O check report
// them.

#include <cstdint>

namespace platform {

enum class DosError : uint16_t {
  None = 0,
  InvalidFunction = 1,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  InvalidAccess = 12,
  InvalidDrive = 15,
  NoMoreFiles = 18,
  SharingViolation = 32,
  LockViolation = 33,
  // Runtime I/O errors.
  ShortRead = 100,
  ShortWrite = 101,
  FileNotOpen = 103,
  NotOpenForInput = 104,
  NotOpenForOutput = 105,
  // Device errors: 150 plus the DOS critical-error code; they never prompt.
  WriteProtected = 150,
  DriveNotReady = 152,
  WriteFault = 160,
  ReadFault = 161,
  GeneralFailure = 162,
};

constexpr uint16_t Code(DosError e) { return static_cast<uint16_t>(e); }

}  // namespace platform
