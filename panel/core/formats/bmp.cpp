#include "panel/core/formats/bmp.h"

#include <cstdio>

namespace zavran::panel {
namespace {

constexpr std::size_t file_header_size = 14;
constexpr std::uint32_t info_header_size = 40;

// The little-endian field at byte `at`.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::int32_t i32(std::span<const std::uint8_t> b, std::size_t at) { return static_cast<std::int32_t>(u32(b, at)); }

[[noreturn]] void fault(const std::string& what) { throw BitmapError(what); }

// A count, size or offset as the messages write it.
std::string decimal(std::uint64_t v) { return std::to_string(v); }

bool is_file(std::span<const std::uint8_t> bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

// A whole file's 14-byte header, checked: the DIB behind it, and where its
// rows start, counted from the start of the DIB.
struct FileHeader {
  std::span<const std::uint8_t> dib;
  std::uint64_t pixel_offset;
};

FileHeader read_file_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < file_header_size) fault("file header truncated: " + decimal(bytes.size()) + " bytes of 14");
  if (u32(bytes, 2) != bytes.size())
    fault("file size field " + decimal(u32(bytes, 2)) + " does not match the file's " + decimal(bytes.size()) + " bytes");
  if (u32(bytes, 6) != 0) fault("file header reserved field " + decimal(u32(bytes, 6)) + " is not zero");
  const std::uint32_t offset = u32(bytes, 10);
  if (offset < file_header_size + info_header_size)
    fault("pixel offset " + decimal(offset) + " lies inside the headers");
  return {bytes.subspan(file_header_size), offset - file_header_size};
}

// Where a DIB's headers and palette end: a resource's rows start there.
std::uint64_t headers_end(std::span<const std::uint8_t> dib) {
  const std::uint64_t colours = u32(dib, 32) == 0 ? 256 : u32(dib, 32);
  return info_header_size + 4 * colours;
}

}  // namespace

Bitmap read_bitmap(std::span<const std::uint8_t> bytes) {
  // A whole file: its header says how big the file is and where the rows start.
  std::span<const std::uint8_t> dib = bytes;
  std::optional<std::uint64_t> pixel_offset;  // from the start of the DIB
  if (is_file(bytes)) {
    const FileHeader header = read_file_header(bytes);
    dib = header.dib;
    pixel_offset = header.pixel_offset;
  }

  if (dib.size() < 4) fault("truncated: " + decimal(dib.size()) + " bytes, no room for a bitmap header");
  if (u32(dib, 0) != info_header_size)
    fault("header size " + decimal(u32(dib, 0)) + ", expected 40 (BITMAPINFOHEADER)");
  if (dib.size() < info_header_size) fault("header truncated: " + decimal(dib.size()) + " bytes of 40");

  const std::int32_t width = i32(dib, 4);
  const std::int32_t height = i32(dib, 8);
  if (width <= 0) fault("width " + std::to_string(width) + " is not positive");
  if (height < 0) fault("height " + std::to_string(height) + " is negative: top-down rows are not read");
  if (height == 0) fault("height 0 is not positive");
  if (width > bitmap_size_limit) fault("width " + decimal(width) + " exceeds " + decimal(bitmap_size_limit));
  if (height > bitmap_size_limit) fault("height " + decimal(height) + " exceeds " + decimal(bitmap_size_limit));
  if (u16(dib, 12) != 1) fault("plane count " + decimal(u16(dib, 12)) + ", expected 1");
  if (u16(dib, 14) != 8) fault("bit count " + decimal(u16(dib, 14)) + ", expected 8");
  if (u32(dib, 16) != 0) fault("compression " + decimal(u32(dib, 16)) + ", expected 0 (uncompressed)");

  const std::uint64_t stride = (static_cast<std::uint64_t>(width) + 3) & ~std::uint64_t{3};
  const std::uint64_t pixel_bytes = stride * static_cast<std::uint64_t>(height);
  if (u32(dib, 20) != 0 && u32(dib, 20) != pixel_bytes)
    fault("image size field " + decimal(u32(dib, 20)) + " does not match the rows' " + decimal(pixel_bytes) + " bytes");

  std::uint64_t colours = u32(dib, 32);
  if (colours > 256) fault("palette count " + decimal(colours) + " exceeds 256");
  if (colours == 0) colours = 256;
  if (u32(dib, 36) > colours)
    fault("important colour count " + decimal(u32(dib, 36)) + " exceeds the palette's " + decimal(colours));

  const std::uint64_t palette_end = headers_end(dib);
  if (dib.size() < palette_end)
    fault("palette truncated: " + decimal(colours) + " entries need " + decimal(palette_end) + " bytes, " +
          decimal(dib.size()) + " there");
  if (pixel_offset && *pixel_offset < palette_end)
    fault("pixel offset " + decimal(*pixel_offset + file_header_size) +
          " lies inside the headers and palette, which end at " + decimal(palette_end + file_header_size));
  const std::uint64_t start = pixel_offset.value_or(palette_end);
  if (start > dib.size() || dib.size() - start < pixel_bytes)
    fault("pixel data truncated: " + decimal(height) + " rows of " + decimal(stride) + " bytes need " +
          decimal(pixel_bytes) + ", " + decimal(start > dib.size() ? 0 : dib.size() - start) + " there");

  Bitmap out;
  out.width = width;
  out.height = height;
  for (std::size_t i = 0; i < colours; ++i) {
    const std::size_t at = info_header_size + 4 * i;  // blue, green, red, reserved
    out.palette[i] = (std::uint32_t{dib[at + 2]} << 16) | (dib[at + 1] << 8) | dib[at];
  }
  out.indices.resize(static_cast<std::size_t>(width) * height);
  for (std::int32_t y = 0; y < height; ++y) {
    // Stored bottom row first.
    const std::size_t row = start + static_cast<std::size_t>(height - 1 - y) * stride;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint8_t index = dib[row + x];
      if (index >= colours)
        fault("pixel (" + decimal(x) + "," + decimal(y) + ") has index " + decimal(index) + " beyond the palette's " +
              decimal(colours) + " colours");
      out.indices[static_cast<std::size_t>(y) * width + x] = index;
    }
  }
  return out;
}

std::span<const std::uint8_t> resource_of_file(std::span<const std::uint8_t> file) {
  if (!is_file(file) || file.size() < file_header_size) fault("not a .bmp file");
  read_bitmap(file);
  const FileHeader header = read_file_header(file);
  if (header.pixel_offset != headers_end(header.dib))
    fault("pixel offset " + decimal(header.pixel_offset + file_header_size) +
          " leaves a gap after the palette; a resource's rows must follow it");
  return header.dib;
}

std::string bitmap_id_text(UINT32 id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", id);
  return text;
}

}  // namespace zavran::panel
