// The two memory routines the compiler may call on its own (to copy a record or
// clear a block) in a module that links no run-time library. Built so that
// these loops are not themselves turned back into calls to memcpy and memset
// (-fno-tree-loop-distribute-patterns).
#include <cstddef>

extern "C" void* memcpy(void* to, const void* from, std::size_t size) {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  for (std::size_t i = 0; i < size; ++i) out[i] = in[i];
  return to;
}

extern "C" void* memset(void* to, int byte, std::size_t size) {
  auto* out = static_cast<unsigned char*>(to);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(byte);
  return to;
}
