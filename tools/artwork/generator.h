// The generator: every registered picture drawn to its .bmp file, the resource
// script that names them, and the contact sheet that shows them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zavran::artwork {

struct Output {
  std::uint16_t id;
  std::string file_name;  // "1700.bmp": the id in four upper-case hex digits
  std::vector<std::uint8_t> bytes;
};

// Every registered picture, in id order.
std::vector<Output> draw_all();

// The resource script: every bitmap by id (language 0x0409) and the version record.
std::string resource_script(std::span<const Output> bitmaps);

// Writes each bitmap and zavran.rc into dir, and removes any bitmap there that
// the generator no longer draws. Throws std::runtime_error naming the file.
void write_resources(const std::filesystem::path& dir, std::span<const Output> bitmaps);

// Every picture at 1:1 on a mid-grey ground, see-through pixels showing the
// ground, each labelled with its id; written as PNG.
void write_sheet(const std::filesystem::path& png, std::span<const Output> bitmaps);

}  // namespace zavran::artwork
