/* Loaded with LD_PRELOAD into the door by tests/terminal/played_terminal.py: every
 * TIOCSTI fails with EIO, as on a Linux kernel with
 * dev.tty.legacy_tiocsti = 0, whatever this machine allows; every other
 * ioctl is the C library's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (request == TIOCSTI) {
    errno = EIO;
    return -1;
  }
  static int (*real)(int, unsigned long, ...);
  if (real == 0) real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  return real(fd, request, arg);
}
