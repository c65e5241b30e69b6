# Writes OUTPUT, a C++ file holding the page's files (FILES, names joined by
# commas, read from DIR) as the table panel/web/page.h declares. Run at build
# time by cmake -P.
string(REPLACE "," ";" FILES "${FILES}")
set(types_html "text/html; charset=utf-8")
set(types_js "text/javascript; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(arrays "")
set(entries "")
set(n 0)
foreach(name ${FILES})
  file(READ "${DIR}/${name}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX MATCH "[a-z]+$" ext "${name}")
  if(name STREQUAL "index.html")
    set(path "/")
  else()
    set(path "/${name}")
  endif()
  string(APPEND arrays "const unsigned char file_${n}[] = {${bytes}};\n")
  string(APPEND entries "    {\"${path}\", \"${types_${ext}}\", {reinterpret_cast<const char*>(file_${n}), sizeof file_${n}}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Generated from panel/web/page/ by panel/web/embed_page.cmake.
#include \"panel/web/page.h\"

namespace zavran::web {
namespace {
${arrays}
const PageFile files[] = {
${entries}};
}  // namespace

std::span<const PageFile> page_files() { return files; }

const PageFile* find_page_file(std::string_view path) {
  for (const PageFile& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

}  // namespace zavran::web
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
