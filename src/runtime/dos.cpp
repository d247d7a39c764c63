#include "runtime/dos.h"

#include "platform/clock.h"
#include "platform/host.h"
#include "runtime/dos_host.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"

namespace runtime {

bool SelectDrive(char letter) {
  PollBreak();
  return Dos().SelectDrive(letter);
}

void ChDir(std::string_view path) {
  PollBreak();
  SetIoError(Dos().ChangeDir(path));
}

DosError FindFirst(std::string_view name, uint8_t attr_mask) {
  PollBreak();
  return Dos().FindFirst(name, attr_mask);
}

uint8_t DosVersionMajor() {
  PollBreak();
  return Dos().VersionMajor();
}

TimeOfDay GetTime() {
  PollBreak();
  return platform::TheHost.clock->Now();
}

DosError ExtendedError() {
  PollBreak();
  return Dos().ExtendedError();
}

DosError FullName(std::string_view name, std::string& full) {
  PollBreak();
  return Dos().FullName(name, full);
}

DosError LockRegion(int handle, LockOp op, uint32_t offset, uint32_t length) {
  PollBreak();
  return Dos().LockRegion(handle, op, offset, length);
}

}  // namespace runtime
