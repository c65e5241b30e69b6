/*
 * Keeps three lists of address ranges, for memory, writable memory and code, and answers whether
 * given bytes lie inside one. join leaves a list sorted and merged, so that in can judge a request
 * by the single range its address falls in. protect cuts from the writable list alone.
 */
#include "panel/core/load/image.h"

#include <algorithm>

namespace zavran::panel {

void ModuleImage::join(std::vector<Range>& ranges, Range range) {
  ranges.push_back(range);
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  std::vector<Range> joined;
  for (const Range& r : ranges) {
    // With <=, [0, 16) and [16, 32) become [0, 32). max keeps the longer end where r lies within
    // the range before it.
    if (!joined.empty() && r.begin <= joined.back().end) joined.back().end = std::max(joined.back().end, r.end);
    else joined.push_back(r);
  }
  ranges = std::move(joined);
}

void ModuleImage::add(std::uintptr_t begin, std::uintptr_t end, bool writable, bool code) {
  if (end <= begin) return;
  join(memory_, {begin, end});
  if (writable) join(writable_, {begin, end});
  if (code) join(code_, {begin, end});
}

void ModuleImage::protect(std::uintptr_t begin, std::uintptr_t end) {
  std::vector<Range> left;
  for (const Range& r : writable_) {
    if (r.end <= begin || r.begin >= end) {
      left.push_back(r);
      continue;
    }
    if (r.begin < begin) left.push_back({r.begin, begin});
    if (r.end > end) left.push_back({end, r.end});
  }
  writable_ = std::move(left);
}

// Size is compared with what is left after address, since address + size could wrap.
bool ModuleImage::in(const std::vector<Range>& ranges, std::uintptr_t address, std::size_t size) {
  for (const Range& r : ranges)
    if (address >= r.begin && address < r.end) return size <= r.end - address;
  return false;
}

bool ModuleImage::holds_string(const char* text, std::size_t limit) const {
  for (std::size_t i = 0; i < limit; ++i) {
    if (!holds(text + i, 1)) return false;
    if (text[i] == '\0') return true;
  }
  return false;
}

}  // namespace zavran::panel
