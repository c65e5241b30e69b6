// The files serve follows: the module and the panel file, watched for the
// changes a build or an editor makes (inotify on the folders that hold them: a
// file written and closed, or another moved into its place, as a linker, a
// compiler's install step or an editor's save leaves it). Once a change has
// settled (no more for a moment: a build writes and moves in turn), it calls
// back with the files that changed.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zavran::web {

// How long the files must stay still before they are read anew.
constexpr auto settle_time = std::chrono::milliseconds(100);

class FileWatch {
 public:
  using Changed = std::function<void(const std::vector<bool>& changed)>;  // by the files' order
  FileWatch(boost::asio::io_context& ioc, std::vector<std::string> files, Changed changed);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Starts watching; what keeps it from watching a file, or nothing.
  std::optional<std::string> start();
  void stop();

 private:
  void read();
  void seen(int folder, std::string_view name);

  struct Watched {
    std::string folder, name;
    int watch = -1;
  };
  std::vector<Watched> files_;
  Changed changed_;
  boost::asio::posix::stream_descriptor events_;
  boost::asio::steady_timer settle_;
  std::vector<bool> pending_;
  std::vector<char> buffer_;
  bool stopping_ = false;
};

}  // namespace zavran::web
