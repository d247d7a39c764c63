// The Windows form of the binary runner: CreateProcess in place of fork and
// exec, the output through an anonymous pipe.

#include <windows.h>

#include <string>

#include "binary_runner.h"

namespace e2e {
namespace {

// The program takes its words as UTF-8 (as it makes them of the wide
// command line): so do the tests.
std::wstring Wide(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()))
      .wstring();
}

// One command-line word, quoted where it holds a blank.
std::wstring Quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) {
    return word;
  }
  std::wstring out = L"\"";
  for (const wchar_t c : word) {
    if (c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

}  // namespace

std::string ProgramBeside(const std::string& name) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
  return std::filesystem::path(dir + Wide(name)).string();
}

std::string BinaryPath() { return ProgramBeside("parvex12.exe"); }

std::string FastBinaryPath() { return ProgramBeside(PARVEX12_FAST_BIN); }

Child Spawn(const std::string& binary, const std::vector<std::string>& args,
            const std::filesystem::path& cwd) {
  Child child;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return child;
  // Only the write end goes to the child, so the output ends when it does.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const HANDLE no_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ,
                                      &inherit, OPEN_EXISTING, 0, nullptr);
  std::wstring command = Quoted(Wide(binary));
  for (const std::string& a : args) command += L" " + Quoted(Wide(a));
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = no_input;
  start.hStdOutput = write_end;
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);  // as on Linux: apart
  PROCESS_INFORMATION info = {};
  const std::wstring dir = cwd.wstring();
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                     nullptr, dir.c_str(), &start, &info);
  CloseHandle(write_end);
  CloseHandle(no_input);
  if (!started) {
    CloseHandle(read_end);
    return child;
  }
  CloseHandle(info.hThread);
  child.process = info.hProcess;
  child.output = read_end;
  return child;
}

bool WaitForOutput(Child& child, const std::string& text, std::string& so_far) {
  char buf[4096];
  while (so_far.find(text) == std::string::npos) {
    DWORD n = 0;
    if (!ReadFile(child.output, buf, sizeof buf, &n, nullptr) || n == 0) {
      return false;
    }
    so_far.append(buf, n);
  }
  return true;
}

BinaryRun Collect(Child& child, std::string so_far) {
  BinaryRun run;
  if (child.process == nullptr) return run;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(child.output, buf, sizeof buf, &n, nullptr) && n > 0) {
    so_far.append(buf, n);
  }
  WaitForSingleObject(child.process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.process, &code);
  CloseHandle(child.process);
  CloseHandle(child.output);
  child = {};
  run.exit_code = static_cast<int>(code);
  run.output = std::move(so_far);
  return run;
}

BinaryRun RunBinary(const std::vector<std::string>& args,
                    const std::filesystem::path& cwd, bool) {
  Child child = Spawn(BinaryPath(), args, cwd);
  return Collect(child);
}

}  // namespace e2e
