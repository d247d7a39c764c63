#pragma once

namespace platform::win32 {

/// Installs the real Windows services into platform::TheHost: standard
/// output in binary mode, and a console control handler that turns Ctrl-C,
/// Ctrl-Break and the closing of the console into a break request.
/// `wait_divisor` shortens every wait; only test builds pass more than 1.
void InstallRealHost(unsigned wait_divisor = 1);

}  // namespace platform::win32
