// What every gauge file needs from the module frame: the seven shared gauge
// routines, the module's exported records, and small builders for the parts of a
// gauge record that are the same in every gauge (header, mouse list entries,
// the four gauges of a per-engine family, Linkage around the gauge table).
#pragma once

#include "host/gauge_host.h"

#if defined(_WIN32)
#define ZAVRAN_EXPORT __declspec(dllexport)
#else
#define ZAVRAN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
ZAVRAN_EXPORT extern GAUGESIMPORT ImportTable;
ZAVRAN_EXPORT extern GAUGESLINKAGE Linkage;
}

namespace zavran {

// The host's service table, read at the moment of each call: the host may write
// ImportTable at any time before it calls a routine of ours.
inline PPANELS host_services() { return ImportTable.PANELSentry.fnptr; }

// The shared gauge routines. Each finds the first element of the first gauge's
// element list afresh and hands it to its service, read from ImportTable at that
// moment. They act on that one tree whichever gauge the host calls them for.
void FSAPI gauge_routine_query();
void FSAPI gauge_routine_install(UINT32 resource_file_handle);
void FSAPI gauge_routine_initialize();
void FSAPI gauge_routine_update();
void FSAPI gauge_routine_generate(UINT32 phase);
void FSAPI gauge_routine_draw();
void FSAPI gauge_routine_kill();

// Linkage's initialisation and shutdown routine: the module has nothing to set
// up or tear down.
void FSAPI module_init_deinit();

// Linkage around a gauge table (gauges/gauge_table.cpp): the module id, the
// initialisation and shutdown routines, the gauges in the order the host lists
// them, then the null entry that ends the table.
template <UINT32 N>
constexpr GAUGESLINKAGE module_linkage(PGAUGEHDR const (&gauges)[N]) {
  static_assert(N < GAUGE_TABLE_SLOTS,
                "the gauge table keeps a slot for its null end: raise GAUGE_TABLE_SLOTS in host/gauge_host.h");
  GAUGESLINKAGE linkage = {
      .ModuleID = GAUGES_MODULE_ID,
      .ModuleInit = module_init_deinit,
      .ModuleDeinit = module_init_deinit,
      .ModuleFlags = 0,
      .ModulePriority = 0,
      .ModuleVersion = 0,
      .gauge_header_ptr = {},
  };
  for (UINT32 i = 0; i < N; ++i) linkage.gauge_header_ptr[i] = gauges[i];
  return linkage;
}

// A gauge header: version 700, the name, the one-entry element list, the seven
// shared routines, the default width and the mouse list; every other field zero.
constexpr GAUGEHDR gauge_header(const char* name, PELEMENT_HEADER* elements, UINT32 width_mm, PMOUSERECT mouse_rect) {
  return {
      .gauge_header_version = GAUGE_HEADER_VERSION_FS700,
      .gauge_name = name,
      .elements_list = elements,
      .query_routine = gauge_routine_query,
      .install_routine = gauge_routine_install,
      .initialize_routine = gauge_routine_initialize,
      .update_routine = gauge_routine_update,
      .generate_routine = gauge_routine_generate,
      .draw_routine = gauge_routine_draw,
      .kill_routine = gauge_routine_kill,
      .size_x_mm = width_mm,
      .mouse_rect = mouse_rect,
  };
}

// The mouse list's entries: the parent carries the tooltip, each child a click
// zone with its routine, then an end of parent and an end of list.
constexpr MOUSERECT mouse_parent(ID help_id) {
  return {.rect_type = MOUSE_RECT_PARENT, .cursor = CURSOR_NONE, .help_id = help_id};
}

constexpr MOUSERECT mouse_child(PIXBOX box, PMOUSE_FUNCTION routine) {
  return {
      .rect_type = MOUSE_RECT_CHILD,
      .relative_box = box,
      .cursor = CURSOR_HAND,
      .mouse_flags = MOUSE_LEFTSINGLE,
      .mouse_function = routine,
  };
}

constexpr MOUSERECT mouse_end_parent() { return {.rect_type = MOUSE_RECT_END_PARENT, .cursor = CURSOR_NONE}; }

constexpr MOUSERECT mouse_end_list() { return {.rect_type = MOUSE_RECT_EOL, .cursor = CURSOR_NONE}; }

// The image flags every element of a kind carries.
constexpr IMAGE_FLAGS static_image_flags = IMAGE_USE_TRANSPARENCY;
constexpr IMAGE_FLAGS needle_flags = IMAGE_NEEDLE | IMAGE_USE_ERASE | IMAGE_USE_TRANSPARENCY;
constexpr IMAGE_FLAGS icon_flags = IMAGE_USE_ERASE | IMAGE_USE_TRANSPARENCY;

// The number of entries of a calibration table, for the needle that reads it.
template <UINT32 N>
constexpr UINT32 table_size(const NONLINEARITY (&)[N]) {
  return N;
}

// Per-engine tokens lie 39 apart: engine N's is engine 1's + 39 x (N - 1).
constexpr UINT32 engine_token(UINT32 engine_1_token, UINT32 engine) { return engine_1_token + 39 * (engine - 1); }

// --- per-engine families: one definition, four gauges -------------------------

constexpr UINT32 engine_count = 4;

// The headers of a per-engine family, engine[0] being engine 1's.
struct EngineHeaders {
  GAUGEHDR engine[engine_count];
};

// The records of a per-engine family, one Records (the instrument's struct,
// with its `elements` and `mouse` lists) per engine.
template <typename Records>
struct EngineRecords {
  Records engine[engine_count];
};

// The family's headers: engine N's gauge is names[N - 1], of the family's
// width, on engine N's element list and mouse list.
template <typename Records>
constexpr EngineHeaders engine_headers(const char* const (&names)[engine_count], UINT32 width_mm,
                                       EngineRecords<Records>& records) {
  EngineHeaders headers{};
  for (UINT32 i = 0; i < engine_count; ++i)
    headers.engine[i] = gauge_header(names[i], records.engine[i].elements, width_mm, records.engine[i].mouse);
  return headers;
}

// The family's records: build(header, self, engine) for engines 1 to 4, each
// on its own header and its own place in `self`.
template <typename Records>
constexpr EngineRecords<Records> engine_records(EngineHeaders& headers, EngineRecords<Records>& self,
                                                Records (*build)(GAUGEHDR& header, Records& self, UINT32 engine)) {
  EngineRecords<Records> records{};
  for (UINT32 i = 0; i < engine_count; ++i) records.engine[i] = build(headers.engine[i], self.engine[i], i + 1);
  return records;
}

}  // namespace zavran
