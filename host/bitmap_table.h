// The resources a native build of the module carries: on Windows they are the
// DLL's bitmap resources and its version resource, elsewhere the build compiles
// res/zavran.rc's bitmaps into one exported table and its version record into
// one exported record (tools/bitmap_table), which our panel's native loader reads
// in place of the resources. Owner: the module; the panel only reads them.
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

// One string of the version record's block "040904b0".
typedef struct ZavranVersionString {
  const char* name;  // "FileVersion"
  const char* value;
} ZavranVersionString;

// The version record as the resource holds it: its fixed part, its one
// translation and its strings.
typedef struct ZavranVersionRecord {
  UINT32 signature;           // 0xFEEF04BD, the fixed part's
  UINT32 file_version[2];     // most and least significant halves: 0x00010000, 0 for 1.0.0.0
  UINT32 product_version[2];  // the same
  UINT32 file_type;           // 2: a DLL
  UINT16 language;            // 0x0409
  UINT16 code_page;           // 0x04b0 (1200: Unicode)
  UINT32 string_count;
  const ZavranVersionString* strings;  // string_count entries, in the script's order
} ZavranVersionRecord;

}  // extern "C"

namespace zavran {
// The names the table and the record are exported under.
inline constexpr const char* bitmap_table_symbol = "ZavranBitmaps";
inline constexpr const char* version_record_symbol = "ZavranVersion";
}  // namespace zavran
