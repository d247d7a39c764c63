#include "driver/sysop_log.h"

#include <string>

#include "runtime/crt.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"
#include "runtime/text_file.h"

namespace driver {

void AppendSysopLog(std::string_view user_name, int16_t level) {
  runtime::TextFile log;
  runtime::Assign(log, "HeySysOp.Log");
  // The log is never created: only the BBS makes it.
  runtime::Append(log);
  if (runtime::IOResult() != 0) {
    // Nothing to write the line into: the run ends here, with the users file
    // and the drop file already updated.
    runtime::WriteLn("Unable to Update HeySysOp Log");
    runtime::Halt(1);
  }
  runtime::Write(log, user_name);
  runtime::Write(log, " Was Upgraded to a ");
  runtime::Write(log, std::to_string(level));
  runtime::WriteLn(log, " Via The VORN");
  runtime::IOCheck();
  // The line reaches the file only here, so a full disk shows at the close.
  runtime::Close(log);
  if (runtime::IOResult() != 0) {
    runtime::Write("Problem Closing HeySysOp Log ");
    runtime::Write("Program Halting... ");
    runtime::Halt(1);
  }
}

}  // namespace driver
