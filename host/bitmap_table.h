// The pictures a native build of the module carries: on Windows they are the
// DLL's bitmap resources, elsewhere the build compiles res/zavran.rc's bitmaps
// into this one exported table (tools/bitmap_table), which our panel's native
// loader reads in place of the resources. Owner: the module; the panel only
// reads it.
#pragma once

#include "host/gauge_host.h"

extern "C" {

// One bitmap as a resource holds it: BITMAPINFOHEADER, palette and rows, without
// the 14-byte file header of the .bmp file.
typedef struct ZavranBitmap {
  UINT16 id;
  UINT32 size;  // bytes
  const UINT8* bytes;
} ZavranBitmap;

typedef struct ZavranBitmapTable {
  UINT32 count;
  const ZavranBitmap* entries;  // count entries, in id order
} ZavranBitmapTable;

}  // extern "C"

namespace zavran {
// The name the table is exported under.
inline constexpr const char* bitmap_table_symbol = "ZavranBitmaps";
}  // namespace zavran
