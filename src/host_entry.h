#pragma once
// The host this build runs on, chosen once for every program of the build:
// the entry point, which hands a program its command line in UTF-8, and the
// host's real services.

/// A program's own start: `argv` holds `argc` words in UTF-8 on every host,
/// and what it returns is the exit code. Each program of the build defines it.
int ProgramMain(int argc, char** argv);

/// Installs the real services of this build's host into platform::TheHost.
/// `wait_divisor` shortens every wait; only test builds pass more than 1.
void InstallRealHost(unsigned wait_divisor = 1);
