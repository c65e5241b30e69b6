// Checks of a gauge module as the host meets it, and lints of what a gauge
// designer gets wrong that no simulator reports: a needle stuck on a flat
// stretch of its table, a click zone nobody can hit, a failure list the host
// reads past its end.
//
// Every check is a pure function over records already in memory; the bitmaps
// come through a lookup, so the checks run alike on a loaded module and on
// records built by hand. Each gives the faults it finds, one short phrase each,
// none when the record is sound.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/gauge_host.h"
#include "panel/core/load/file_headers.h"
#include "panel/core/load/records.h"
#include "panel/core/load/version_record.h"

namespace zavran::panel {

class Module;

// The outcome of one check: what it looked at, what it checked, the faults it
// found (it passed when there are none) and, when it passed, what it saw.
struct CheckResult {
  std::string subject;  // "module", or the gauge's name in quotes
  std::string check;    // "exports", "bitmaps", "calibration tables", ...
  std::vector<std::string> faults;
  std::string seen;  // e.g. "24 gauges, names unique"
  bool passed() const { return faults.empty(); }
};

// The check as one line: "ok    SUBJECT: CHECK (SEEN)" or
// "FAIL  SUBJECT: CHECK: FAULT; FAULT".
std::string check_line(const CheckResult& result);

// The size of a gauge's picture space; faces, covers and full-size icons fill it.
constexpr int picture_size = 251;

// --- lints of single records --------------------------------------------------

// A needle's calibration table: at least two entries, none on the needle's
// position, values all rising or all falling with no two neighbours alike, and
// no segment that sweeps nothing unless it is an end stop (the first two or last
// two entries on one point, values 1, 0.1 or 0.01 apart).
std::vector<std::string> calibration_faults(const ELEMENT_NEEDLE& needle);

// A failure list (null: none, which is sound): known actions, no entry whose
// key alone is 0 (the host reads on past it), ended by an all-zero entry within
// failure_list_limit entries.
std::vector<std::string> failure_list_faults(const FAILURE_RECORD* list);

// A gauge's mouse list: a parent, its children, an end of parent and an end of
// list within mouse_list_limit entries. Each child has a size, lies inside the
// picture, has a routine and a cursor, and overlaps no other child.
std::vector<std::string> mouse_faults(const MOUSERECT* list);

// --- checks of a gauge ---------------------------------------------------------

// The header as the host reads it: version 700, a plain ASCII name, one
// background element (a static image at (0,0)) then null, all seven routines,
// a width, a mouse list.
std::vector<std::string> header_faults(const GAUGEHDR& gauge);

// The element tree: known kinds, every element naming this gauge as its own,
// none starting hidden, icons with states.
std::vector<std::string> element_faults(const GAUGEHDR& gauge);

// Every bitmap an element names (an icon: each of its states) is there, reads
// as a sound 8-bit bitmap whose palette index 0 is pure black and whose corners
// are see-through, and has the size its element implies: static images fill
// the picture, a needle's pivot lies on its bitmap, an icon's states are one
// size and lie inside the picture. On success `seen` lists "0xID WxH".
CheckResult check_bitmaps(const GAUGEHDR& gauge, const BitmapLookup& bitmaps);

// Every check of one gauge, in a fixed order.
std::vector<CheckResult> verify_gauge(const GAUGEHDR& gauge, const BitmapLookup& bitmaps);

// --- the file --------------------------------------------------------------------

// The file as the system's loader meets it, before it is loaded: its headers
// (file_headers.h), then, for a DLL, its checksum, which must be there and be
// the sum of its bytes. When the headers fail, theirs is the only check.
std::vector<CheckResult> check_file(const HeadersRead& read);

// --- checks of a module ----------------------------------------------------------

// ImportTable asks for the panel services and ends with {0, null}.
std::vector<std::string> import_table_faults(const GAUGESIMPORT& import_table);

// Linkage: module id 0x13, initialisation and shutdown routines, and a gauge
// table of uniquely named gauges.
std::vector<std::string> linkage_faults(const GAUGESLINKAGE& linkage, std::span<GAUGEHDR* const> gauges);

// The module as a whole: its exports, ImportTable, Linkage, then every gauge.
std::vector<CheckResult> verify_module(const Module& module);

// --- the version record ----------------------------------------------------------

// The version record every module of ours carries: the project's version
// (ZAVRAN_VERSION) as 1.0.0.0 and "1.0.0", a DLL, English (US) in Unicode, and
// its three strings.
std::vector<std::string> version_record_faults(const VersionRecord& record);

// The check of a module file's version record as read from the file: its
// faults, or why it could not be read.
CheckResult check_version_record(const VersionRead& read);

}  // namespace zavran::panel
