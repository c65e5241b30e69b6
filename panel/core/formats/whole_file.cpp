#include "panel/core/formats/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace zavran::panel {
namespace {

namespace fs = std::filesystem;

// The temporaries an interrupt removes: a fixed table, so that the signal
// handler reads it without allocating or locking. A slot is listed before its
// temporary is made and unlisted after it is renamed or removed, so an
// interrupt in between finds nothing there to remove.
enum Kind : int { free_slot, reserved_slot, file_slot, folder_slot };
constexpr int temporary_slots = 16;
constexpr std::size_t longest_path = 4096;

struct Temporary {
  std::atomic<int> kind{free_slot};
  char path[longest_path];
};
Temporary temporaries[temporary_slots];

#ifdef _WIN32

// Our names are UTF-8; the system's wide calls take them as they are.
std::wstring native(const std::string& path) { return fs::path(std::u8string(path.begin(), path.end())).wstring(); }

// The handler runs on a thread of its own here: it may call what it likes.
void remove_folder_on_interrupt(const char* path) {
  std::error_code ignored;
  fs::remove_all(native(path), ignored);
}

int open_new(const std::string& path) {
  return _wopen(native(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int sync_file(int descriptor) { return _commit(descriptor); }
int close_file(int descriptor) { return _close(descriptor); }
long write_some(int descriptor, const std::uint8_t* bytes, std::size_t size) {
  return _write(descriptor, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 30)));
}
int make_folder(const std::string& path) { return _wmkdir(native(path).c_str()); }
bool move_file(const std::string& from, const std::string& to, DWORD flags) {
  if (MoveFileExW(native(from).c_str(), native(to).c_str(), flags)) return true;
  errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
  return false;
}
bool replace(const std::string& from, const std::string& to) { return move_file(from, to, MOVEFILE_REPLACE_EXISTING); }
void remove_file(const char* path) { _wunlink(native(path).c_str()); }
bool move_without_replacing(const std::string& from, const std::string& to) { return move_file(from, to, 0); }
bool exchange(const std::string&, const std::string&) { return false; }
void keep_mode(int, const std::string&) {}
void keep_folder_mode(const std::string&, const std::string&) {}
int process_id() { return _getpid(); }

struct SignalsHeld {};

#else

// Empties the folder (of files: a folder being built holds nothing else) and
// removes it, with calls a signal handler may make.
void remove_folder_on_interrupt(const char* path) {
#ifdef __linux__
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    alignas(dirent64) char buffer[4096];
    // Read again from the start while a pass removes something: entries
    // removed under a reading may hide others from it.
    for (bool removed = true; removed;) {
      removed = false;
      lseek(folder, 0, SEEK_SET);
      for (ssize_t n; (n = getdents64(folder, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n;) {
          const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
          at += entry->d_reclen;
          const char* name = entry->d_name;
          if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
          if (unlinkat(folder, name, 0) == 0) removed = true;
        }
    }
    close(folder);
  }
#endif
  rmdir(path);
}

int open_new(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }
int sync_file(int descriptor) { return fsync(descriptor); }
int close_file(int descriptor) { return close(descriptor); }
long write_some(int descriptor, const std::uint8_t* bytes, std::size_t size) {
  return ::write(descriptor, bytes, size);
}
int make_folder(const std::string& path) { return mkdir(path.c_str(), 0777); }
bool replace(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }
void remove_file(const char* path) { unlink(path); }

bool move_without_replacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  struct stat there;
  if (lstat(to.c_str(), &there) == 0) {
    errno = EEXIST;
    return false;
  }
  return replace(from, to);
}

// Swaps two folders in one step where the file system can; false where it cannot.
bool exchange(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
  return false;
#endif
}

// A file that replaces another takes its mode; a new one has the umask's.
void keep_mode(int descriptor, const std::string& replaced) {
  struct stat old;
  if (stat(replaced.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(descriptor, old.st_mode & 07777);
}
void keep_folder_mode(const std::string& folder, const std::string& replaced) {
  struct stat old;
  if (stat(replaced.c_str(), &old) == 0) chmod(folder.c_str(), old.st_mode & 07777);
}
int process_id() { return getpid(); }

// The interrupting signals held back while a folder is swapped in, so that the
// swap and the removal of the old folder are done whole.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

#endif

extern "C" void remove_temporaries_and_end(int signal) {
  for (Temporary& t : temporaries)
    if (t.kind.load() == file_slot) remove_file(t.path);
  for (Temporary& t : temporaries)
    if (t.kind.load() == folder_slot) remove_folder_on_interrupt(t.path);
  // Ends the program by the same signal, as it would have ended without us.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Installed with the first temporary: a command that writes no file keeps the
// signals as they were. A signal ignored when the program started (nohup, a
// background job) stays ignored.
void install_interrupt_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef _WIN32
    for (int s : {SIGINT, SIGTERM}) std::signal(s, remove_temporaries_and_end);
#else
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_end;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction before {};
      if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
      sigaction(s, &action, nullptr);
    }
#endif
  });
}

int list_temporary(const std::string& path, Kind kind) {
  if (path.size() >= longest_path) throw WriteError(path + ": the name is too long");
  install_interrupt_handler();
  for (int i = 0; i < temporary_slots; ++i) {
    int expected = free_slot;
    if (!temporaries[i].kind.compare_exchange_strong(expected, reserved_slot)) continue;
    std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
    temporaries[i].kind.store(kind);
    return i;
  }
  throw WriteError(path + ": more files are being written at once than are kept track of");
}

void unlist_temporary(int& slot) {
  if (slot >= 0) temporaries[slot].kind.store(free_slot);
  slot = -1;
}

// A name beside path that no other writer, of this program or another, takes.
std::string temporary_beside(const std::string& path) {
  static std::atomic<int> made{0};
  const fs::path place(path);
  const std::string name =
      "." + place.filename().string() + "." + std::to_string(process_id()) + "-" + std::to_string(++made) + ".tmp";
  return (place.parent_path() / name).string();
}

std::string reason(int error) { return std::strerror(error); }

// The folder a path is written in: "." for a bare name.
fs::path folder_of(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The folder that is to hold what is written must be there, and a folder.
void check_folder_of(const std::string& path, const fs::path& folder) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (!fs::exists(status)) throw WriteError(path + ": the folder '" + folder.string() + "' is missing");
  if (!fs::is_directory(status)) throw WriteError(path + ": '" + folder.string() + "' is not a folder");
}

// The path without the separators it ends in ("frames/" is the folder "frames").
std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

}  // namespace

void check_output_file(const std::string& path) {
  check_folder_of(path, folder_of(path));
  std::error_code error;
  if (fs::is_directory(path, error)) throw WriteError(path + ": is a folder");
}

WholeFile::WholeFile(const std::string& path) : path_(path) {
  check_output_file(path);
  for (int attempt = 0;; ++attempt) {
    temporary_ = temporary_beside(path);
    slot_ = list_temporary(temporary_, file_slot);
    descriptor_ = open_new(temporary_);
    if (descriptor_ >= 0) return;
    const int error = errno;
    unlist_temporary(slot_);
    // A name left by an earlier run of the same process number: take the next.
    if (error != EEXIST || attempt == 100) throw WriteError(path + ": cannot be written: " + reason(error));
  }
}

WholeFile::~WholeFile() {
  if (descriptor_ >= 0) close_file(descriptor_);
  if (slot_ >= 0) remove_file(temporary_.c_str());
  unlist_temporary(slot_);
}

void WholeFile::fail(const std::string& why) {
  if (descriptor_ >= 0) close_file(descriptor_);
  descriptor_ = -1;
  remove_file(temporary_.c_str());
  unlist_temporary(slot_);
  throw WriteError(path_ + ": cannot be written: " + why);
}

void WholeFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const long n = write_some(descriptor_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(reason(n < 0 ? errno : ENOSPC));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

void WholeFile::write(std::string_view bytes) {
  write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void WholeFile::commit() {
  if (sync_file(descriptor_) != 0) fail(reason(errno));
  keep_mode(descriptor_, path_);
  const int descriptor = descriptor_;
  descriptor_ = -1;
  if (close_file(descriptor) != 0) fail(reason(errno));
  if (!replace(temporary_, path_)) fail(reason(errno));
  unlist_temporary(slot_);
}

void write_file_whole(const std::string& path, std::span<const std::uint8_t> bytes) {
  WholeFile file(path);
  file.write(bytes);
  file.commit();
}

void write_file_whole(const std::string& path, std::string_view bytes) {
  WholeFile file(path);
  file.write(bytes);
  file.commit();
}

WholeFolder::WholeFolder(const std::string& path) : path_(without_trailing_separators(path)) {
  std::error_code error;
  // A link to a folder stands for the folder it leads to: that is what is replaced.
  if (fs::is_symlink(path_, error) && fs::is_directory(path_, error)) path_ = fs::canonical(path_, error).string();
  check_folder_of(path, folder_of(path_));
  if (fs::exists(path_, error) && !fs::is_directory(path_, error)) throw WriteError(path + ": is not a folder");
  // The folder the program stands in (or one holding it) would be swapped out
  // from under it, and from under the shell it was started from.
  const fs::path whole = fs::weakly_canonical(path_, error), here = fs::current_path(error);
  if (!whole.empty() && std::mismatch(whole.begin(), whole.end(), here.begin(), here.end()).first == whole.end())
    throw WriteError(path + ": holds the current folder; the files go into a folder of their own (frames/)");
  for (int attempt = 0;; ++attempt) {
    building_ = temporary_beside(path_);
    slot_ = list_temporary(building_, folder_slot);
    if (make_folder(building_) == 0) return;
    const int why = errno;
    unlist_temporary(slot_);
    if (why != EEXIST || attempt == 100) throw WriteError(path + ": cannot be written: " + reason(why));
  }
}

WholeFolder::~WholeFolder() {
  if (slot_ < 0) return;
  std::error_code ignored;
  fs::remove_all(building_, ignored);
  unlist_temporary(slot_);
}

void WholeFolder::commit(const std::function<bool(const fs::directory_entry&)>& carry_over) {
  [[maybe_unused]] const SignalsHeld held;
  const fs::path old(path_), built(building_);
  std::error_code error;
  const auto fail = [&](const std::string& what, int why) { throw WriteError(path_ + ": " + what + ": " + reason(why)); };
  if (!fs::is_directory(fs::symlink_status(old, error))) {
    if (!replace(building_, path_)) fail("cannot be written", errno);
    unlist_temporary(slot_);
    return;
  }
  // What the old folder holds that the new one keeps, moved in first; moved
  // back should the swap fail.
  std::vector<std::string> moved;
  error.clear();
  const auto move_back = [&] {
    for (const std::string& name : moved) replace((built / name).string(), (old / name).string());
  };
  for (const fs::directory_entry& entry : fs::directory_iterator(old, error)) {
    const std::string name = entry.path().filename().string();
    if (!carry_over(entry)) continue;
    if (!move_without_replacing(entry.path().string(), (built / name).string())) {
      const int why = errno;
      move_back();
      fail("cannot keep " + name, why);
    }
    moved.push_back(name);
  }
  if (error) {
    move_back();
    fail("cannot be read", error.value());
  }
  keep_folder_mode(building_, path_);
  if (exchange(building_, path_)) {
    // The old folder now stands at the temporary name.
    fs::remove_all(built, error);
    unlist_temporary(slot_);
    return;
  }
  // Without an exchange: the old folder aside, the new one in its place.
  const std::string aside = temporary_beside(path_);
  if (!replace(path_, aside)) {
    const int why = errno;
    move_back();
    fail("cannot be replaced", why);
  }
  if (!replace(building_, path_)) {
    const int why = errno;
    replace(aside, path_);
    move_back();
    fail("cannot be replaced", why);
  }
  fs::remove_all(aside, error);
  unlist_temporary(slot_);
}

}  // namespace zavran::panel
