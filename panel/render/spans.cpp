#include "panel/render/spans.h"

#include <algorithm>

namespace zavran::render {

SpanSet::SpanSet(int height) : height_(std::max(height, 0)), row_start_(static_cast<std::size_t>(height_) + 1) {}

void SpanSet::clear() {
  gathered_.clear();
  settled_.clear();
  first_row_ = 0;
  last_row_ = -1;
}

void SpanSet::add(int y, int x0, int x1) {
  if (x1 <= x0 || y < 0 || y >= height_) return;
  gathered_.push_back({y, x0, x1});
}

void SpanSet::reserve(std::size_t spans) {
  gathered_.reserve(spans);
  settled_.reserve(spans);
}

long long SpanSet::pixels() const {
  long long pixels = 0;
  for (const Span& s : settled_) pixels += s.x1 - s.x0;
  return pixels;
}

// By row first (counted: each row's share of the spans, then each span to its
// row's place), then along each row (a row holds a few), joining as it goes.
void SpanSet::settle() {
  settled_.clear();
  if (gathered_.empty()) {
    first_row_ = 0, last_row_ = -1;
    return;
  }
  first_row_ = height_, last_row_ = -1;
  for (const Span& s : gathered_) first_row_ = std::min(first_row_, s.y), last_row_ = std::max(last_row_, s.y);
  const auto rows = static_cast<std::size_t>(last_row_ - first_row_ + 1);
  std::fill_n(row_start_.begin(), rows + 1, 0u);
  for (const Span& s : gathered_) ++row_start_[static_cast<std::size_t>(s.y - first_row_) + 1];
  for (std::size_t i = 1; i <= rows; ++i) row_start_[i] += row_start_[i - 1];
  settled_.resize(gathered_.size());
  // Placed by row, each row's cursor ends where the next row starts.
  for (const Span& s : gathered_) settled_[row_start_[static_cast<std::size_t>(s.y - first_row_)]++] = s;
  std::uint32_t begin = 0, written = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::uint32_t end = row_start_[i];
    row_start_[i] = written;
    for (std::uint32_t j = begin + 1; j < end; ++j)
      for (std::uint32_t k = j; k > begin && settled_[k].x0 < settled_[k - 1].x0; --k)
        std::swap(settled_[k], settled_[k - 1]);
    for (std::uint32_t j = begin; j < end; ++j) {
      if (written > row_start_[i] && settled_[j].x0 <= settled_[written - 1].x1) {
        settled_[written - 1].x1 = std::max(settled_[written - 1].x1, settled_[j].x1);
      } else {
        settled_[written++] = settled_[j];
      }
    }
    begin = end;
  }
  row_start_[rows] = written;
  settled_.resize(written);
}

}  // namespace zavran::render
