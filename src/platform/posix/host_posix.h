#pragma once

namespace platform::posix {

/// Installs the real Linux services into platform::TheHost, and the handlers
/// that turn SIGINT, SIGTERM and SIGHUP into a break request.
void InstallRealHost();

}  // namespace platform::posix
