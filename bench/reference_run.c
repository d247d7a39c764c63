/* The least a complete run can cost: a static C program that sleeps the
 * run's fixed waits and does only its file work on the demo BBS, with none of
 * its checks, locks or output. The whole-process benchmark measures
 * the door beside it.
 *
 *   reference_run DIVISOR SYSTEMPATH DOORPATH
 *
 * It sleeps the door's nine waits in the door's order, each divided by
 * DIVISOR as in the door's fast-waits build, to absolute deadlines as the
 * door does and with the door's timer slack, so that both pay the same for
 * waking up. With no arguments it ends at once, as the door's usage path
 * does.
 */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

enum { kRecordSize = 315, kLogTail = 128 };

static void Fail(const char* what) {
  perror(what);
  exit(2);
}

static long divisor = 1;

static void Sleep(long ms) {
  ms /= divisor;
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += (ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, NULL) !=
         0) {
  }
}

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  divisor = atol(argv[1]) > 0 ? atol(argv[1]) : 1;
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  Sleep(750);
  Sleep(3000);
  char path[4096];

  /* The drop file: read whole, written back under a flushed temporary name
   * and renamed over the old one. */
  char drop[8192];
  snprintf(path, sizeof path, "%s/SFDOORS.DAT", argv[3]);
  int fd = open(path, O_RDONLY);
  if (fd < 0) Fail(path);
  const ssize_t drop_size = read(fd, drop, sizeof drop);
  if (drop_size < 0) Fail(path);
  close(fd);

  /* The caller's record: read, changed, written in place. */
  snprintf(path, sizeof path, "%s/SFUSERS.DAT", argv[2]);
  fd = open(path, O_RDWR);
  if (fd < 0) Fail(path);
  unsigned char record[kRecordSize];
  if (pread(fd, record, sizeof record, kRecordSize) != kRecordSize) Fail(path);
  for (int tone = 0; tone < 5; ++tone) Sleep(100);
  Sleep(1000);
  record[114] = 20;
  record[134] += 30;
  if (pwrite(fd, record, sizeof record, kRecordSize) != kRecordSize) Fail(path);
  Sleep(500);
  close(fd);

  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s/SFDOORS.DAT.0.tmp", argv[3]);
  fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) Fail(temporary);
  if (write(fd, drop, (size_t)drop_size) != drop_size || fsync(fd) != 0) {
    Fail(temporary);
  }
  close(fd);
  snprintf(path, sizeof path, "%s/SFDOORS.DAT", argv[3]);
  if (rename(temporary, path) != 0) Fail(path);

  /* The log: its last 128 bytes read, one line appended. */
  snprintf(path, sizeof path, "%s/HeySysOp.Log", argv[2]);
  fd = open(path, O_RDWR | O_APPEND);
  if (fd < 0) Fail(path);
  const off_t size = lseek(fd, 0, SEEK_END);
  char tail[kLogTail];
  const off_t from = size > kLogTail ? size - kLogTail : 0;
  if (pread(fd, tail, (size_t)(size - from), from) < 0) Fail(path);
  static const char kLine[] = "NEWCOMER Was Upgraded to a 20 Via The VORN\r\n";
  if (write(fd, kLine, strlen(kLine)) != (ssize_t)strlen(kLine)) Fail(path);
  close(fd);
  return 0;
}
