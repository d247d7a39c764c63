#include "other_node_win32.h"

#include <windows.h>

#include <filesystem>

#include "binary_runner.h"

namespace node {

OtherNode::OtherNode(const std::vector<std::string>& order) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr;
  HANDLE out_read = nullptr, out_write = nullptr;
  if (!CreatePipe(&in_read, &in_write, &inherit, 0)) return;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
    CloseHandle(in_read);
    CloseHandle(in_write);
    return;
  }
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  const std::wstring program =
      std::filesystem::path(e2e::ProgramBeside(PARVEX12_NODE_BIN)).wstring();
  std::wstring command = L"\"" + program + L"\"";
  for (const std::string& word : order) {
    command += L" \"" + std::filesystem::path(word).wstring() + L"\"";
  }
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in_read;
  start.hStdOutput = out_write;
  start.hStdError = out_write;
  PROCESS_INFORMATION info = {};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr,
                                      TRUE, 0, nullptr, nullptr, &start, &info);
  CloseHandle(in_read);
  CloseHandle(out_write);
  if (!started) {
    CloseHandle(in_write);
    CloseHandle(out_read);
    return;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  release_ = in_write;
  // The node answers one line once it holds what it was asked for, or not.
  char c = 0;
  DWORD n = 0;
  while (ReadFile(out_read, &c, 1, &n, nullptr) && n == 1 && c != '\n') {
    if (c != '\r') answer_ += c;
  }
  CloseHandle(out_read);
  held_ = answer_ == "held";
}

OtherNode::~OtherNode() { Release(); }

void OtherNode::Release() {
  if (release_ != nullptr) CloseHandle(release_);
  release_ = nullptr;
  if (process_ == nullptr) return;
  WaitForSingleObject(process_, INFINITE);
  CloseHandle(process_);
  process_ = nullptr;
}

std::vector<std::string> OpensWith(const std::string& name, uint8_t mode) {
  return {"open", name, std::to_string(mode)};
}

std::vector<std::string> LocksRegion(const std::string& name, uint32_t start,
                                     uint32_t length) {
  return {"lock", name, std::to_string(start), std::to_string(length)};
}

std::vector<std::string> WindowsLocks(const std::string& name, uint64_t start,
                                      uint64_t length) {
  return {"win-lock", name, std::to_string(start), std::to_string(length)};
}

std::vector<std::string> WindowsReads(const std::string& name) {
  return {"win-read", name};
}

}  // namespace node
