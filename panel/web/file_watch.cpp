/*
 * Turns the kernel's folder events into one callback per burst of changes. start() puts a watch on
 * each file's folder and begins a read that renews itself; named events go to seen(), which marks
 * matching files in pending_ and restarts the timer. When the timer runs out, the marks are handed
 * over and cleared.
 */
#include "panel/web/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zavran::web {
namespace {

namespace fs = std::filesystem;
using error_code = boost::system::error_code;

// A file written and closed, or moved (renamed) into the folder: the writes a
// reader may take as whole. A file still being written is not read.
constexpr std::uint32_t watched_events = IN_CLOSE_WRITE | IN_MOVED_TO;

}  // namespace

FileWatch::FileWatch(boost::asio::io_context& ioc, std::vector<std::string> files, Changed changed)
    : changed_(std::move(changed)), events_(ioc), settle_(ioc), pending_(files.size(), false), buffer_(64 << 10) {
  for (const std::string& file : files) {
    const fs::path path(file);
    // A bare "panel.ini" is watched through ".", and the name is kept apart because a folder's
    // events carry the name alone.
    files_.push_back(
        {.folder = path.has_parent_path() ? path.parent_path().string() : ".", .name = path.filename().string()});
  }
}

FileWatch::~FileWatch() { stop(); }

std::optional<std::string> FileWatch::start() {
  const int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (descriptor < 0) return std::string("cannot watch files: ") + std::strerror(errno);
  events_.assign(descriptor);
  for (Watched& f : files_) {
    f.watch = inotify_add_watch(descriptor, f.folder.c_str(), watched_events);
    if (f.watch < 0) return "cannot watch " + f.folder + ": " + std::strerror(errno);
  }
  read();
  return std::nullopt;
}

void FileWatch::stop() {
  stopping_ = true;
  settle_.cancel();
  error_code ignored;
  events_.close(ignored);
}

void FileWatch::read() {
  events_.async_read_some(boost::asio::buffer(buffer_), [this](error_code ec, std::size_t size) {
    if (ec || stopping_) return;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
      inotify_event event;
      std::memcpy(&event, buffer_.data() + at, sizeof event);
      const char* name = buffer_.data() + at + sizeof event;
      // The name is padded with zero bytes up to event.len, so its end has to be looked for.
      if (event.len > 0) seen(event.wd, std::string_view(name, strnlen(name, event.len)));
      at += sizeof event + event.len;
    }
    read();
  });
}

void FileWatch::seen(int folder, std::string_view name) {
  bool any = false;
  // Files in one folder share a watch number, so the number and the name must both match.
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (files_[i].watch == folder && files_[i].name == name) pending_[i] = any = true;
  if (!any) return;
  // Each change moves the moment the files are read on.
  settle_.expires_after(settle_time);
  // Setting a new expiry ended any earlier wait with an error, on which its handler just returns:
  // changes 40 ms apart give one callback, 100 ms after the last.
  settle_.async_wait([this](error_code ec) {
    if (ec || stopping_) return;
    const std::vector<bool> changed = std::exchange(pending_, std::vector<bool>(files_.size(), false));
    changed_(changed);
  });
}

}  // namespace zavran::web
