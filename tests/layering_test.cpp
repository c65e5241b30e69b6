// The source tree's dependencies run one way. Each folder may include from the
// folders listed for it and from none above it, test programs' own files are
// included by no other program, and no chain of includes comes back to where it
// started.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
  const char* folder;                    // a path prefix below the source root
  std::vector<const char*> may_include;  // prefixes its files may include (its own is implied)
};

// Most specific first: a file belongs to the first layer whose folder it is in.
const Layer layers[] = {
    {"host/", {}},
    {"module/", {"host/"}},
    {"gauges/", {"host/", "module/"}},
    // panel/core: reading bytes, loading a module, running it, the files a user
    // writes for it, verifying it.
    {"panel/core/formats/", {"host/"}},
    {"panel/core/load/", {"host/", "panel/core/formats/"}},
    {"panel/core/run/", {"host/", "panel/core/formats/", "panel/core/load/"}},
    {"panel/core/files/", {"host/", "panel/core/formats/", "panel/core/load/", "panel/core/run/"}},
    {"panel/core/verify/", {"host/", "panel/core/formats/", "panel/core/load/"}},
    {"panel/render/", {"host/", "panel/core/"}},
    {"panel/web/", {"host/", "panel/core/", "panel/render/"}},
    {"panel/cli/", {"host/", "panel/core/", "panel/render/", "panel/web/"}},
    {"tools/", {"host/", "module/", "gauges/", "panel/core/"}},
    {"tests/fixtures/", {"host/", "module/"}},
    {"tests/support/", {"host/", "module/", "gauges/", "panel/", "tools/", "tests/fixtures/"}},
    // Harnesses and benchmarks share the tests' support, never a test's own file.
    {"tests/fuzz/", {"host/", "module/", "gauges/", "panel/", "tests/support/"}},
    {"benchmarks/", {"host/", "module/", "gauges/", "panel/", "tests/support/"}},
    {"tests/", {"host/", "module/", "gauges/", "panel/", "tools/", "tests/support/", "tests/fixtures/"}},
};

const Layer* layer_of(const std::string& path) {
  for (const Layer& l : layers)
    if (path.starts_with(l.folder)) return &l;
  return nullptr;
}

bool allowed(const Layer& from, const std::string& included) {
  if (included.starts_with(from.folder)) return true;
  for (const char* prefix : from.may_include)
    if (included.starts_with(prefix)) return true;
  return false;
}

// Every C++ file below the source root (build trees and node_modules aside),
// with the project's includes it names ("..." includes of a path from the root).
std::map<std::string, std::vector<std::string>> includes_by_file() {
  const fs::path root = ZAVRAN_SOURCE_DIR;
  std::map<std::string, std::vector<std::string>> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "build" || name == "node_modules" || name.starts_with("."))) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string path = fs::relative(it->path(), root).generic_string();
    std::ifstream in(it->path());
    std::vector<std::string>& list = found[path];
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find("#include \"");
      if (at != 0) continue;
      const auto start = at + 10, end = line.find('"', start);
      if (end != std::string::npos) list.push_back(line.substr(start, end - start));
    }
  }
  return found;
}

TEST(Layering, EveryIncludeRunsDownward) {
  const auto files = includes_by_file();
  ASSERT_GT(files.size(), 100u) << "the source tree was not found at " << ZAVRAN_SOURCE_DIR;
  for (const auto& [path, includes] : files) {
    const Layer* from = layer_of(path);
    if (!from) continue;  // res/, cmake/ and the like hold no code that is included
    for (const std::string& included : includes) {
      EXPECT_TRUE(allowed(*from, included))
          << path << " includes " << included << ", which lies above " << from->folder << " or beside it";
      // A test program's own file is included by no other file.
      if (included.starts_with("tests/") && !included.starts_with("tests/support/") &&
          !included.starts_with("tests/fixtures/"))
        ADD_FAILURE() << path << " includes the test file " << included << "; shared helpers live in tests/support/";
    }
  }
}

TEST(Layering, NoIncludeComesBackToItsFile) {
  const auto files = includes_by_file();
  // Depth-first over the include graph: a file met again while it is still being
  // walked closes a circle.
  std::map<std::string, int> state;  // 1 being walked, 2 done
  std::vector<std::string> chain;
  std::function<void(const std::string&)> walk = [&](const std::string& file) {
    state[file] = 1;
    chain.push_back(file);
    const auto it = files.find(file);
    if (it != files.end()) {
      for (const std::string& next : it->second) {
        if (state[next] == 1) {
          std::string circle;
          for (auto c = std::find(chain.begin(), chain.end(), next); c != chain.end(); ++c) circle += *c + " -> ";
          ADD_FAILURE() << "an include circle: " << circle << next;
        } else if (state[next] == 0) {
          walk(next);
        }
      }
    }
    chain.pop_back();
    state[file] = 2;
  };
  for (const auto& [path, includes] : files)
    if (state[path] == 0) walk(path);
}

}  // namespace
