// Sets of pixels as spans of rows: what a picture covers in a frame, and what
// a frame redraws.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zavran::render {

// Pixels x0 <= x < x1 of row y.
struct Span {
  int y = 0, x0 = 0, x1 = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// A set of pixels of a picture of height rows, gathered span by span in any
// order and overlapping, then settled: sorted by row and along each row, the
// spans that overlap or touch joined. Gathering allocates nothing once the set
// has held as many spans before.
class SpanSet {
 public:
  explicit SpanSet(int height = 0);

  void clear();
  void add(int y, int x0, int x1);
  void add(std::span<const Span> spans) {
    for (const Span& s : spans) add(s.y, s.x0, s.x1);
  }
  // Room for this many spans gathered.
  void reserve(std::size_t spans);

  // Sorts and joins what was gathered; spans() and row() read the result.
  void settle();
  std::span<const Span> spans() const { return settled_; }
  // Row y's spans, left to right; none for a row outside the picture.
  std::span<const Span> row(int y) const {
    if (y < first_row_ || y > last_row_) return {};
    const auto at = static_cast<std::size_t>(y - first_row_);
    return std::span<const Span>(settled_).subspan(row_start_[at], row_start_[at + 1] - row_start_[at]);
  }
  bool empty() const { return settled_.empty(); }
  long long pixels() const;

 private:
  int height_;
  std::vector<Span> gathered_, settled_;
  std::vector<std::uint32_t> row_start_;  // the settled spans of row first_row_ + i from row_start_[i]
  int first_row_ = 0, last_row_ = -1;     // the rows gathered spans lie in
};

}  // namespace zavran::render
