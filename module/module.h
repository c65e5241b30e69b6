// What every gauge file needs from the module frame: the seven shared gauge
// routines, the module's exported records, and small builders for the parts of a
// gauge record that are the same in every gauge (header, mouse list entries).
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

// A gauge header: version 700, the name, the one-entry element list, the seven
// shared routines, the default width and the mouse list; every other field zero.
constexpr GAUGEHDR gauge_header(const char* name, PELEMENT_HEADER* elements, UINT32 width_mm,
                                PMOUSERECT mouse_rect) {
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

constexpr MOUSERECT mouse_end_parent() {
  return {.rect_type = MOUSE_RECT_END_PARENT, .cursor = CURSOR_NONE};
}

constexpr MOUSERECT mouse_end_list() { return {.rect_type = MOUSE_RECT_EOL, .cursor = CURSOR_NONE}; }

// The image flags every element of a kind carries.
constexpr IMAGE_FLAGS static_image_flags = IMAGE_USE_TRANSPARENCY;
constexpr IMAGE_FLAGS needle_flags = IMAGE_NEEDLE | IMAGE_USE_ERASE | IMAGE_USE_TRANSPARENCY;
constexpr IMAGE_FLAGS icon_flags = IMAGE_USE_ERASE | IMAGE_USE_TRANSPARENCY;

// Per-engine tokens lie 39 apart: engine N's is engine 1's + 39 x (N - 1).
constexpr UINT32 engine_token(UINT32 engine_1_token, UINT32 engine) {
  return engine_1_token + 39 * (engine - 1);
}

}  // namespace zavran
