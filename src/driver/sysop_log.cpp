#include "driver/sysop_log.h"

#include <string>

#include "runtime/console_text.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"
#include "runtime/text_file.h"

namespace driver {
namespace {

// The caller's name as the log shows it: a control byte (0-31) or DEL would
// reach the sysop's terminal when the log is shown (an escape sequence, a
// bell), end the log for the BBS (a Ctrl-Z) or forge a line of its own (a
// line feed), so each is written as "?". Every other byte stays.
std::string LoggedName(std::string_view user_name) {
  std::string name(user_name);
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return name;
}

}  // namespace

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
  runtime::Write(log, LoggedName(user_name));
  runtime::Write(log, " Was Upgraded to a ");
  runtime::Write(log, std::to_string(level));
  runtime::WriteLn(log, " Via The VORN");
  runtime::IOCheck();
  // The line reaches the file only here, in one step with the cut at a
  // Ctrl-Z, so a full disk shows at the close and leaves the log as it was.
  runtime::Close(log);
  if (runtime::IOResult() != 0) {
    runtime::Write("Problem Closing HeySysOp Log ");
    runtime::Write("Program Halting... ");
    runtime::Halt(1);
  }
}

}  // namespace driver
