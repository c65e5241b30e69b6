// A whole module file, as a damaged download or disk would leave it: its bytes
// through the reader of its headers (panel/core/load/file_headers.h), then,
// when it accepts them, through what the loader and verify do with what it
// read before and beside the system's loader: the checksum, verify's checks of
// the file, the module's image built at a base, the records looked up among
// the exports and found inside that image, and a DLL's pictures found through
// its resource tree and decoded as verify decodes them.
//
// The file is not handed to dlopen or LoadLibrary: a file the reader accepts
// may still have its initialisation routines run, and what a routine does no
// reader can tell. A refusal must be one clean line; what is accepted must
// keep the reader's promises: every range it gives lies in the file or the
// image it describes.
#include <cstdint>
#include <span>

#include "panel/core/formats/bmp.h"
#include "panel/core/load/file_headers.h"
#include "panel/core/verify/verify.h"
#include "tests/support/fuzz_support.h"

using namespace zavran;

namespace {

// Where the module is placed: any base does, the image is relative to it.
constexpr std::uintptr_t base = 0x10000000;

template <typename T = void>
const T* at(std::uint64_t address) {
  return reinterpret_cast<const T*>(base + static_cast<std::uintptr_t>(address));
}

void check_pictures(std::span<const std::uint8_t> file, const panel::FileHeaders& headers,
                    const panel::ModuleImage& image) {
  for (const panel::Resource& r : headers.resources) {
    fuzzing::require(r.offset <= file.size() && r.size <= file.size() - r.offset, "a resource's bytes lie in the file");
    fuzzing::require(image.holds(at(r.address), static_cast<std::size_t>(r.size)), "a resource lies in the image");
    if (r.type != 2 || !r.type_name.empty()) continue;  // the pictures: RT_BITMAP
    try {
      const panel::Bitmap picture = panel::read_bitmap(file.subspan(r.offset, r.size));
      fuzzing::require(picture.width > 0 && picture.height > 0, "a picture read has a size");
    } catch (const panel::BitmapError& e) {
      fuzzing::check_message(e.what(), "picture");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const panel::HeadersRead read = panel::read_file_headers(file);
  for (const panel::CheckResult& r : panel::check_file(read)) fuzzing::check_message(panel::check_line(r), "verify");
  if (!read.headers) {
    fuzzing::check_message(read.fault, "header");
    return 0;
  }
  const panel::FileHeaders& headers = *read.headers;
  if (auto fault = panel::checksum_fault(headers)) fuzzing::check_message(*fault, "checksum");
  if (auto field = panel::pe_checksum_field(file))
    fuzzing::require(!headers.checksum || headers.checksum->computed == panel::pe_image_checksum(file, *field),
                     "the checksum read is the file's");

  const panel::ModuleImage image = panel::mapped_image(headers, base);
  for (const panel::MappedRange& r : headers.memory)
    fuzzing::require(r.begin <= r.end && r.end <= headers.image_size, "a mapped range lies within the image's size");
  // Each export, as far as the format records its size, lies within the image
  // (in memory the loader maps, readable or not: the loader's own checks of
  // the records refuse what is not readable).
  for (const panel::ExportedSymbol& e : headers.exports) {
    const std::uint64_t extent = e.size.value_or(0);
    fuzzing::require(e.address <= headers.image_size && extent <= headers.image_size - e.address,
                     "an export lies in the image");
  }
  // The records the loader looks up, found as it finds them.
  for (const char* record : {"Linkage", "ImportTable"})
    if (const panel::ExportedSymbol* e = headers.find_export(record))
      fuzzing::require(e->name == record, "an export is found by its name");
  check_pictures(file, headers, image);
  return 0;
}
