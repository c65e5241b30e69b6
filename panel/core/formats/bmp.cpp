#include "panel/core/formats/bmp.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace zavran::panel {
namespace {

constexpr std::size_t file_header_size = 14;
constexpr std::uint32_t info_header_size = 40;
constexpr std::uint32_t bitfields_compression = 3;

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

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

bool is_file(std::span<const std::uint8_t> bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

// The two forms read: a module's picture, in the one form the host takes, and
// a background as designers' tools write one.
enum class Form { resource, background };

// A whole file's 14-byte header, checked: the DIB behind it, and where its
// rows start, counted from the start of the DIB. A background's size and
// reserved fields are not relied on, as the system's loader does not.
struct FileHeader {
  std::span<const std::uint8_t> dib;
  std::uint64_t pixel_offset;
};

FileHeader read_file_header(std::span<const std::uint8_t> bytes, Form form) {
  if (bytes.size() < file_header_size) fault("file header truncated: " + decimal(bytes.size()) + " bytes of 14");
  if (form == Form::resource) {
    if (u32(bytes, 2) != bytes.size())
      fault("file size field " + decimal(u32(bytes, 2)) + " does not match the file's " + decimal(bytes.size()) +
            " bytes");
    if (u32(bytes, 6) != 0) fault("file header reserved field " + decimal(u32(bytes, 6)) + " is not zero");
  }
  const std::uint32_t offset = u32(bytes, 10);
  if (offset < file_header_size + info_header_size)
    fault("pixel offset " + decimal(offset) + " lies inside the headers");
  return {bytes.subspan(file_header_size), offset - file_header_size};
}

// Where a resource's headers and palette end: its rows start there.
std::uint64_t headers_end(std::span<const std::uint8_t> dib) {
  const std::uint64_t colours = u32(dib, 32) == 0 ? 256 : u32(dib, 32);
  return info_header_size + 4 * colours;
}

// What a bitmap's headers say of its rows, checked against its bytes.
struct Rows {
  std::span<const std::uint8_t> dib;
  int width = 0, height = 0;
  bool top_down = false;
  unsigned bits = 8;
  std::uint64_t colours = 0;             // palette entries, at 8 bits a pixel
  std::uint64_t palette = 0;             // where the palette starts in the DIB
  std::array<std::uint32_t, 3> masks{};  // red, green, blue, at 32 bits a pixel
  std::uint64_t stride = 0, start = 0;

  // The DIB's row y counted from the top.
  std::span<const std::uint8_t> row(int y) const {
    const std::uint64_t stored = top_down ? y : height - 1 - y;
    return dib.subspan(start + stored * stride, stride);
  }
};

bool is_known_header(std::uint32_t size) {
  // BITMAPINFOHEADER, its two extensions with masks, BITMAPV4HEADER, BITMAPV5HEADER.
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Masks of one run of bits each, as bit fields give them.
std::array<std::uint32_t, 3> read_masks(std::span<const std::uint8_t> dib, std::uint32_t header) {
  const std::uint64_t end = info_header_size + 12;
  if (header == info_header_size && dib.size() < end)
    fault("bit field masks truncated: they need " + decimal(end) + " bytes, " + decimal(dib.size()) + " there");
  const std::array<std::uint32_t, 3> masks{u32(dib, 40), u32(dib, 44), u32(dib, 48)};
  const char* names[] = {"red", "green", "blue"};
  for (std::size_t i = 0; i < masks.size(); ++i) {
    const std::uint32_t m = masks[i];
    if (m == 0 || std::popcount(m) != 32 - std::countl_zero(m) - std::countr_zero(m))
      fault(std::string(names[i]) + " mask " + hex(m) + " is not one run of bits");
  }
  return masks;
}

Rows read_rows(std::span<const std::uint8_t> bytes, Form form) {
  const bool resource = form == Form::resource;
  // A whole file: its header says where the rows start.
  Rows r;
  r.dib = bytes;
  std::optional<std::uint64_t> pixel_offset;  // from the start of the DIB
  if (is_file(bytes)) {
    const FileHeader header = read_file_header(bytes, form);
    r.dib = header.dib;
    pixel_offset = header.pixel_offset;
  } else if (!resource) {
    fault("not a .bmp file (no \"BM\" file header)");
  }
  const std::span<const std::uint8_t> dib = r.dib;

  if (dib.size() < 4) fault("truncated: " + decimal(dib.size()) + " bytes, no room for a bitmap header");
  const std::uint32_t header = u32(dib, 0);
  if (resource && header != info_header_size)
    fault("header size " + decimal(header) + ", expected 40 (BITMAPINFOHEADER)");
  if (!resource && !is_known_header(header))
    fault("header size " + decimal(header) + ", expected 40, 52, 56, 108 or 124 (BITMAPINFOHEADER to BITMAPV5HEADER)");
  if (dib.size() < header) fault("header truncated: " + decimal(dib.size()) + " bytes of " + decimal(header));

  const std::int32_t width = i32(dib, 4);
  const std::int32_t height = i32(dib, 8);
  if (width <= 0) fault("width " + std::to_string(width) + " is not positive");
  if (height < 0 && resource) fault("height " + std::to_string(height) + " is negative: top-down rows are not read");
  if (height == 0) fault("height 0 is not positive");
  // A negative height is the rows top-down; its size is the magnitude.
  const auto rows = static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
  if (width > bitmap_size_limit) fault("width " + decimal(width) + " exceeds " + decimal(bitmap_size_limit));
  if (rows > bitmap_size_limit) fault("height " + decimal(rows) + " exceeds " + decimal(bitmap_size_limit));
  if (u16(dib, 12) != 1) fault("plane count " + decimal(u16(dib, 12)) + ", expected 1");
  r.bits = u16(dib, 14);
  if (resource && r.bits != 8) fault("bit count " + decimal(r.bits) + ", expected 8");
  if (!resource && r.bits != 8 && r.bits != 24 && r.bits != 32)
    fault("bit count " + decimal(r.bits) + ", expected 8, 24 or 32");
  const std::uint32_t compression = u32(dib, 16);
  const bool bitfields = !resource && r.bits == 32 && compression == bitfields_compression;
  if (resource && compression != 0) fault("compression " + decimal(compression) + ", expected 0 (uncompressed)");
  if (!resource && compression != 0 && !bitfields)
    fault("compression " + decimal(compression) + ", expected 0 (uncompressed)" +
          (r.bits == 32 ? " or 3 (bit fields)" : ""));

  r.width = width;
  r.height = static_cast<int>(rows);
  r.top_down = height < 0;
  r.stride = (static_cast<std::uint64_t>(width) * r.bits + 31) / 32 * 4;
  const std::uint64_t pixel_bytes = r.stride * rows;
  if (resource && u32(dib, 20) != 0 && u32(dib, 20) != pixel_bytes)
    fault("image size field " + decimal(u32(dib, 20)) + " does not match the rows' " + decimal(pixel_bytes) + " bytes");

  // What follows the header: the masks of a short header's bit fields, then the palette.
  r.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
  r.palette = header;
  if (bitfields) {
    r.masks = read_masks(dib, header);
    if (header == info_header_size) r.palette += 12;
  }
  std::uint64_t palette_end = r.palette;
  if (r.bits == 8) {
    r.colours = u32(dib, 32);
    if (r.colours > 256) fault("palette count " + decimal(r.colours) + " exceeds 256");
    if (r.colours == 0) r.colours = 256;
    if (resource && u32(dib, 36) > r.colours)
      fault("important colour count " + decimal(u32(dib, 36)) + " exceeds the palette's " + decimal(r.colours));
    palette_end += 4 * r.colours;
    if (dib.size() < palette_end)
      fault("palette truncated: " + decimal(r.colours) + " entries need " + decimal(palette_end) + " bytes, " +
            decimal(dib.size()) + " there");
  }
  if (pixel_offset && *pixel_offset < palette_end)
    fault("pixel offset " + decimal(*pixel_offset + file_header_size) +
          " lies inside the headers and palette, which end at " + decimal(palette_end + file_header_size));
  r.start = pixel_offset.value_or(palette_end);
  if (r.start > dib.size() || dib.size() - r.start < pixel_bytes)
    fault("pixel data truncated: " + decimal(rows) + " rows of " + decimal(r.stride) + " bytes need " +
          decimal(pixel_bytes) + ", " + decimal(r.start > dib.size() ? 0 : dib.size() - r.start) + " there");
  return r;
}

// The palette's colours, 0x00RRGGBB.
std::array<std::uint32_t, 256> read_palette(const Rows& r) {
  std::array<std::uint32_t, 256> palette{};
  for (std::size_t i = 0; i < r.colours; ++i) {
    const std::size_t at = r.palette + 4 * i;  // blue, green, red, reserved
    palette[i] = (std::uint32_t{r.dib[at + 2]} << 16) | (r.dib[at + 1] << 8) | r.dib[at];
  }
  return palette;
}

// Calls each(x, y, index) for every pixel of an 8-bit bitmap, each index
// checked against the palette.
template <typename Each>
void for_each_index(const Rows& r, Each each) {
  for (int y = 0; y < r.height; ++y) {
    const std::span<const std::uint8_t> row = r.row(y);
    for (int x = 0; x < r.width; ++x) {
      const std::uint8_t index = row[x];
      if (index >= r.colours)
        fault("pixel (" + decimal(x) + "," + decimal(y) + ") has index " + decimal(index) + " beyond the palette's " +
              decimal(r.colours) + " colours");
      each(x, y, index);
    }
  }
}

// A channel of a 32-bit pixel by its mask, as 0 to 255.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask) {
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  const std::uint32_t v = (pixel & mask) >> shift;
  if (width >= 8) return v >> (width - 8);
  return (v * 255 + ((1u << width) - 1) / 2) / ((1u << width) - 1);
}

}  // namespace

Bitmap read_bitmap(std::span<const std::uint8_t> bytes) {
  const Rows r = read_rows(bytes, Form::resource);
  Bitmap out;
  out.width = r.width;
  out.height = r.height;
  out.palette = read_palette(r);
  out.indices.resize(static_cast<std::size_t>(r.width) * r.height);
  for_each_index(
      r, [&](int x, int y, std::uint8_t index) { out.indices[static_cast<std::size_t>(y) * r.width + x] = index; });
  return out;
}

Picture read_picture(std::span<const std::uint8_t> file) {
  const Rows r = read_rows(file, Form::background);
  Picture out;
  out.width = r.width;
  out.height = r.height;
  out.pixels.resize(static_cast<std::size_t>(r.width) * r.height);
  const auto put = [&](int x, int y, std::uint32_t colour) {
    out.pixels[static_cast<std::size_t>(y) * r.width + x] = colour;
  };
  if (r.bits == 8) {
    const auto palette = read_palette(r);
    for_each_index(r, [&](int x, int y, std::uint8_t index) { put(x, y, palette[index]); });
    return out;
  }
  for (int y = 0; y < r.height; ++y) {
    const std::span<const std::uint8_t> row = r.row(y);
    for (int x = 0; x < r.width; ++x) {
      if (r.bits == 24) {
        const std::size_t at = 3 * static_cast<std::size_t>(x);  // blue, green, red
        put(x, y, (std::uint32_t{row[at + 2]} << 16) | (row[at + 1] << 8) | row[at]);
      } else {
        const std::uint32_t pixel = u32(row, 4 * static_cast<std::size_t>(x));
        put(x, y, channel(pixel, r.masks[0]) << 16 | channel(pixel, r.masks[1]) << 8 | channel(pixel, r.masks[2]));
      }
    }
  }
  return out;
}

std::span<const std::uint8_t> resource_of_file(std::span<const std::uint8_t> file) {
  if (!is_file(file) || file.size() < file_header_size) fault("not a .bmp file");
  read_bitmap(file);
  const FileHeader header = read_file_header(file, Form::resource);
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
