#include "runtime/share.h"

#include "runtime/dos.h"

namespace runtime {

ShareState Share;

void SetFileMode(FileModeSelector selector) {
  const uint8_t major = DosVersionMajor();
  for (const FileModeRow& row : kFileModes) {
    if (row.selector != selector) continue;
    // Sharing modes came with DOS 3.0; older versions know the access only.
    Share.OpenMode = major >= 3 ? row.dos3_mode : row.older_mode;
    return;
  }
}

}  // namespace runtime
