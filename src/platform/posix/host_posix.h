#pragma once

namespace platform::posix {

/// Installs the real Linux services into platform::TheHost, and the handlers
/// that turn SIGINT, SIGTERM and SIGHUP into a break request.
/// `wait_divisor` shortens every wait; only test builds pass more than 1.
void InstallRealHost(unsigned wait_divisor = 1);

}  // namespace platform::posix
