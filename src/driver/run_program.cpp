#include "driver/run_program.h"

#include "driver/sysop_log.h"
#include "driver/user_record.h"
#include "dropfile/drop_file.h"
#include "dropfile/rewrite.h"
#include "graph/graph.h"
#include "runtime/atomic_file.h"
#include "runtime/conversions.h"
#include "runtime/crt.h"
#include "runtime/dos.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"
#include "runtime/share.h"
#include "title/title.h"

namespace driver {
namespace {

// Only this much of a path reaches the directory service, as on DOS.
constexpr std::size_t kMaxPathUsed = 127;

// The usage path: texts in the start colours, then the halt in blinking yellow.
[[noreturn]] void Usage() {
  runtime::WriteLn(" Program Usage ... Parvex12 newlevel addTime Path Path");
  runtime::WriteLn(" Example:  Parvex12 20 30 e:\\sf\\work e:\\sf\\kest");
  runtime::TextColor(142);
  runtime::WriteLn(" Program Halting...\a");
  runtime::TextColor(15);
  runtime::Halt(1);
}

// Makes the rewritten drop file of `info` ahead, unseen, for the drop file
// in DoorPath (from the current directory), while the program waits anyway.
// Leaves no result and never ends the run: the rewrite reports every failure.
void MakeDropFileAhead(dropfile::MadeAhead& ahead,
                       const dropfile::DoorInfo& info, const RunArgs& args) {
  std::string name = args.DoorPath.value;
  name += '/';
  name += dropfile::kRewriteName;
  ahead.text =
      dropfile::RewrittenText(info, args.NewLevel.value, args.add_time);
  runtime::CreateAhead(ahead.file, name, ahead.text);
}

void Run(int argc, char** argv) {
  const std::vector<std::string> words = CommandLineWords(argc, argv);
  if (words.size() < 4) Usage();
  RunArgs args;
  args.NewLevel = words[0];
  args.AddTime = words[1];
  args.SystemPath = words[2];
  args.DoorPath = words[3];
  ReadNumbers(args);

  runtime::ClrScr();
  // A moment on the cleared screen before the title appears.
  runtime::Delay(750);
  // The title screen.
  title::ShowTitleScreen();

  dropfile::DoorInfo door_info;
  const dropfile::DropFileName drop_name = dropfile::FindDropFile();
  dropfile::ReadDropFile(drop_name, door_info);

  ChangeDirectory(args.SystemPath);
  runtime::IOCheck();
  // The users-file upgrade. Meanwhile the new drop file is made from the one
  // read here and put on the disk, unseen, so that the rewrite in DoorPath
  // has only to put it in place when it reads the same there.
  dropfile::MadeAhead ahead;
  const UserRecord user_record =
      UpdateUserRecord(args.new_level, args.add_time, door_info.UserNumber,
                       [&] { MakeDropFileAhead(ahead, door_info, args); });

  ChangeDirectory(args.DoorPath);
  runtime::IOCheck();
  // The drop-file rewrite.
  dropfile::RefreshDoorFile(args.NewLevel.value, args.add_time, &ahead);

  ChangeDirectory(args.SystemPath);
  runtime::IOCheck();
  // The sysop log.
  AppendSysopLog(door_info.UserName, SecurityLevel(user_record));

  ChangeDirectory(args.DoorPath);
  runtime::IOCheck();
  runtime::TextBackground(0);
}

}  // namespace

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string word;
    for (const char* p = argv[i];; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (c > ' ') {
        word += static_cast<char>(c);
        continue;
      }
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (c == 0) break;
    }
  }
  return words;
}

void ReadNumbers(RunArgs& args) {
  // The level keeps the low 16 bits of the number, with no range test.
  args.new_level = static_cast<int16_t>(runtime::StrToInt(args.NewLevel.value));
  args.add_time = runtime::StrToInt(args.AddTime.value);
}

int RunProgram(int argc, char** argv) {
  ResetProgramState();
  int exit_code = 0;
  try {
    Run(argc, argv);
  } catch (const runtime::HaltRequest& halt) {
    exit_code = halt.exit_code;
  }
  runtime::FinishConsole();
  return exit_code;
}

void ResetProgramState() {
  runtime::Crt = {};
  runtime::Io = {};
  graph::Graph = {};
  title::Title = {};
  runtime::Share = {};
}

void ChangeDirectory(std::string_view path) {
  // DOS has no longer path. Cut to its first 127 characters, a path could
  // name another directory (".../node12" would become ".../node1").
  if (path.size() > kMaxPathUsed) {
    runtime::SetIoError(runtime::DosError::PathNotFound);
    return;
  }
  if (path.size() >= 2 && path[1] == ':') {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    if (!runtime::SelectDrive(letter)) {
      runtime::SetIoError(runtime::DosError::InvalidDrive);
      return;
    }
    if (path.size() == 2) return;
  }
  runtime::ChDir(path);
}

}  // namespace driver
