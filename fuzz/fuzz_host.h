#pragma once
// A host for the fuzz targets: the real DOS files in a scratch directory of
// the fuzzer's own, a console that keeps the text, a clock that never sleeps
// and a silent speaker.

#include <string>
#include <string_view>

namespace fuzz {

/// Installs the host on first use and makes the scratch directory current.
void InstallFuzzHost();

/// Resets the runtime's state (colours, the pending I/O result) and the
/// console text between inputs.
void ResetRunState();

/// Everything written to the console since the last ResetRunState, raw
/// output (runtime errors) included.
const std::string& ConsoleText();

/// Writes `bytes` to `name` in the current directory, replacing what was there.
void PutFile(const std::string& name, std::string_view bytes);

/// The bytes of `name` in the current directory; empty when it cannot be read.
std::string GetFile(const std::string& name);

/// Prints `what` and aborts, so that libFuzzer keeps the input that did it.
[[noreturn]] void Fail(const std::string& what);

}  // namespace fuzz
