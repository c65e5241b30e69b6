// The page's files, built into the program from panel/web/page/ (see
// panel/CMakeLists.txt): the server answers each of these paths from this table
// and never reads a file a request names.
#pragma once

#include <span>
#include <string_view>

namespace zavran::web {

struct PageFile {
  std::string_view path;  // as requested: "/", "/page.js"
  std::string_view type;  // the Content-Type
  std::string_view body;
};

std::span<const PageFile> page_files();

// The file for a request's path, or null.
const PageFile* find_page_file(std::string_view path);

}  // namespace zavran::web
