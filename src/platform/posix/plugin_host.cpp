#include "platform/posix/plugin_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/posix/file_modes.h"

namespace platform::posix {
namespace {

// Each plugin is looked for once; the prepare threads of the display and
// the speaker run at the same time, each loading its own.
struct PluginState {
  std::mutex display_lock;
  std::mutex tones_lock;
  bool display_looked = false;
  bool tones_looked = false;
  const Parvex12DisplayPlugin* display = nullptr;
  const Parvex12TonesPlugin* tones = nullptr;
};
PluginState Plugins;

// The folder of the running program, with its final slash; "" if unknown.
std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof path)) return {};
  const std::string_view exe(path, static_cast<std::size_t>(n));
  return std::string(exe.substr(0, exe.rfind('/') + 1));
}

// True when no one but root or `owner` can change what `st` describes:
// owned by one of them, and writable by no group and no others.
bool OnlyOwnerWrites(const struct stat& st, uid_t owner) {
  return (st.st_uid == 0 || st.st_uid == owner) &&
         OnlyOwnerMayWrite(st.st_mode);
}

// The table that `entry` of the plugin `file` returns, of this program's
// version; null if there is none.
template <typename Table>
const Table* Load(const char* file, const char* entry) {
  const std::string folder = ProgramFolder();
  struct stat program;
  if (folder.empty() || ::stat("/proc/self/exe", &program) != 0) {
    return nullptr;
  }
  for (const std::string& dir :
       {folder, folder + PARVEX12_PLUGIN_RELATIVE_DIR "/"}) {
    const int folder_fd = OpenTrustedPlugin(dir, file, program.st_uid);
    if (folder_fd < 0) continue;
    // Loaded through the folder that was checked, so that no folder can be
    // put in its place between the check and the load; in that folder only
    // root or the owner can change the file. Everything bound now: the load
    // runs while the program waits, and no lookup is left for the moment the
    // picture or a tone is due.
    const std::string checked =
        "/proc/self/fd/" + std::to_string(folder_fd) + "/" + file;
    void* handle = ::dlopen(checked.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(folder_fd);
    if (handle == nullptr) continue;
    using Entry = const Table* (*)();
    const auto get = reinterpret_cast<Entry>(::dlsym(handle, entry));
    const Table* table = get != nullptr ? get() : nullptr;
    // Never closed once in use: its objects live until the process ends.
    if (table != nullptr && table->version == kPluginVersion) return table;
    ::dlclose(handle);
  }
  return nullptr;
}

}  // namespace

int OpenTrustedPlugin(const std::string& folder, const char* file,
                      uid_t owner) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  struct stat st;
  bool trusted = ::fstat(dir, &st) == 0 && OnlyOwnerWrites(st, owner);
  if (trusted) {
    trusted = ::fstatat(dir, file, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISREG(st.st_mode) && OnlyOwnerWrites(st, owner);
  }
  if (!trusted) {
    ::close(dir);
    return -1;
  }
  return dir;
}

const Parvex12DisplayPlugin* DisplayPlugin() {
  std::lock_guard<std::mutex> hold(Plugins.display_lock);
  if (!Plugins.display_looked) {
    Plugins.display_looked = true;
    Plugins.display = Load<Parvex12DisplayPlugin>(kDisplayPluginFile,
                                                  "parvex12_display_plugin");
  }
  return Plugins.display;
}

const Parvex12TonesPlugin* TonesPlugin() {
  std::lock_guard<std::mutex> hold(Plugins.tones_lock);
  if (!Plugins.tones_looked) {
    Plugins.tones_looked = true;
    Plugins.tones =
        Load<Parvex12TonesPlugin>(kTonesPluginFile, "parvex12_tones_plugin");
  }
  return Plugins.tones;
}

bool PictureWanted(int out_fd) {
  if (::isatty(out_fd) != 1) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

std::thread QuietThread(std::function<void()> work) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  std::thread thread;
  try {
    thread = std::thread(std::move(work));
  } catch (const std::system_error&) {
    // No thread can be made (a limit on processes): the work is left to the
    // caller's own thread, at the moment it is needed.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return thread;
}

PluginDisplay::~PluginDisplay() {
  if (preparing_.joinable()) preparing_.join();
  if (display_ != nullptr) plugin_->display_delete(display_);
}

void PluginDisplay::PrepareInBackground() {
  if (preparing_.joinable() || !PictureWanted(out_fd_)) return;
  preparing_ = QuietThread([] { DisplayPlugin(); });
}

void PluginDisplay::Enter() {
  if (preparing_.joinable()) preparing_.join();
  if (display_ == nullptr) {
    // Without a picture the terminal display would show nothing and leave
    // the terminal alone; so does this one, without loading it.
    if (!PictureWanted(out_fd_)) return;
    plugin_ = DisplayPlugin();
    if (plugin_ == nullptr) return;
    display_ = plugin_->display_new(out_fd_);
  }
  plugin_->display_enter(display_);
}

void PluginDisplay::SetFrame(const uint8_t* pixels, int width, int height) {
  if (display_ != nullptr)
    plugin_->display_set_frame(display_, pixels, width, height);
}

void PluginDisplay::Refresh() {
  if (display_ != nullptr) plugin_->display_refresh(display_);
}

void PluginDisplay::Leave() {
  if (display_ != nullptr) plugin_->display_leave(display_);
}

bool PluginDisplay::Cp437Terminal() const {
  return display_ != nullptr && plugin_->display_cp437(display_) != 0;
}

std::unique_ptr<Speaker> PluginTones::Open(const char* pcm_name) {
  const Parvex12TonesPlugin* plugin = TonesPlugin();
  if (plugin == nullptr) return nullptr;
  void* tones = plugin->tones_open(pcm_name);
  if (tones == nullptr) return nullptr;
  return std::unique_ptr<Speaker>(new PluginTones(plugin, tones));
}

PluginTones::~PluginTones() { plugin_->tones_close(tones_); }

void PluginTones::Sound(unsigned hz) { plugin_->tones_sound(tones_, hz); }

void PluginTones::NoSound() { plugin_->tones_silence(tones_); }

}  // namespace platform::posix
