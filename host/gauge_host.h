// The host's gauge interface: the records a gauge module declares, the routine
// types the host calls, and the service table the host hands to the module.
//
// One set of declarations, used by the module (gauges/, module/) and by our panel
// (panel/core). The layouts follow the host's published 32-bit layouts; on 32-bit
// Windows they are pinned by the static_asserts at the end of this file.
//
// Ownership: a field is either the module's (it sets it in its static records and
// the host only reads it) or the host's (the module leaves it zero and the host
// writes into it). Every record therefore lives in writable storage.
#pragma once

#include <cstddef>
#include <cstdint>

// Every routine type and every service is stdcall on 32-bit Windows; elsewhere the
// platform's default convention.
#if defined(_WIN32) && !defined(_WIN64)
#define FSAPI __stdcall
#else
#define FSAPI
#endif

extern "C" {

typedef std::int32_t SINT32;
typedef std::uint32_t UINT32;
typedef std::uint16_t UINT16;
typedef std::uint8_t UINT8;
typedef double FLOAT64;
typedef float FLOAT32;
typedef int BOOL;
typedef void* PVOID;
typedef UINT32 ID;
typedef UINT32 FLAGS;
typedef UINT32 MODULE_VAR_TYPE;  // a token: the host's number of a simulator variable
typedef UINT32 VAR_TYPE;
typedef UINT32 FAILURE_KEY;
typedef UINT32 FAILURE_ACTION;
typedef UINT32 IMAGE_FLAGS;
typedef UINT32 KEY_EVENT;
typedef SINT32 CURSOR_TYPE;

// A point in a gauge's 251x251 picture space (x right, y down), or in a needle
// bitmap's own space for a needle's pivot.
typedef struct PIXPOINT {
  SINT32 x;
  SINT32 y;
} PIXPOINT, *PPIXPOINT;

// A box in picture space: top left corner and size.
typedef struct PIXBOX {
  SINT32 x;
  SINT32 y;
  SINT32 size_x;
  SINT32 size_y;
} PIXBOX;

struct ELEMENT_HEADER;
struct GAUGEHDR;
struct ELEMENT_NEEDLE;
struct ELEMENT_ICON;
typedef ELEMENT_HEADER* PELEMENT_HEADER;
typedef GAUGEHDR* PGAUGEHDR;

// ---------------------------------------------------------------------------
// Routine types

// The module's initialisation and shutdown routine: the host calls the first
// once after it has written ImportTable, the second once before it unloads the
// module. Either may be null.
typedef void(FSAPI* MODULE_INIT)(void);
typedef void(FSAPI* MODULE_DEINIT)(void);

// The gauge routines of a GAUGEHDR, called by the host on its panel thread for
// each placed gauge; a null slot is skipped. When a gauge is placed: query, then
// install with the host's 32-bit handle of the module's resources, then
// initialize. At every panel update, after the host has processed the gauge's
// own element tree: update; then, where that may have changed what the gauge
// shows (and at its first update), generate with the phase and draw. When the
// gauge is taken off the panel or the module unloaded: kill.
typedef void(FSAPI* QUERY_ROUTINE)(void);
typedef void(FSAPI* INSTALL_ROUTINE)(UINT32 resource_file_handle);
typedef void(FSAPI* INITIALIZE_ROUTINE)(void);
typedef void(FSAPI* UPDATE_ROUTINE)(void);
typedef void(FSAPI* GENERATE_ROUTINE)(UINT32 phase);
typedef void(FSAPI* DRAW_ROUTINE)(void);
typedef void(FSAPI* KILL_ROUTINE)(void);

// A gauge-wide callback; none of our gauges has one.
typedef void(FSAPI* PGAUGE_CALLBACK)(PGAUGEHDR gauge, SINT32 service_id, UINT32 extra);

// Value callbacks: called at every update after the element's variable has been
// refreshed; the result becomes the element's value. May read the element's
// variable and set or clear its hidden bit. The element is the placed gauge's
// own copy of the record, valid for the call.
typedef FLOAT64(FSAPI* PMODULE_VAR_NEEDLE_CB)(ELEMENT_NEEDLE* element);
typedef FLOAT64(FSAPI* PMODULE_VAR_ICON_CB)(ELEMENT_ICON* element);

// Mouse routine of a child rectangle, called when a click with matching flags
// lands in its box: the click point in face pixels (valid for the call) and the
// click's mouse flags. Returns TRUE when it handled the click.
typedef BOOL(FSAPI* PMOUSE_FUNCTION)(PPIXPOINT relative_point, FLAGS mouse_flags);

// ---------------------------------------------------------------------------
// Variables

// The value slot of a variable. The host writes it by the variable's type: a real
// number into n, a whole number into d (the upper half then zero).
typedef union UNIVERSAL_VAR {
  FLOAT64 n;
  UINT32 d;
  BOOL b;
  PVOID p;
} UNIVERSAL_VAR;

// An element's binding to a simulator variable. The module sets id (the token);
// everything else is the host's.
typedef struct MODULE_VAR {
  MODULE_VAR_TYPE id;
  PVOID var_ptr;
  VAR_TYPE var_type;
  UNIVERSAL_VAR var_value;
  UNIVERSAL_VAR var_old;
} MODULE_VAR, *PMODULE_VAR;

// ---------------------------------------------------------------------------
// Calibration and failures

// A calibration table entry: a face point whose direction from the needle's
// position stands for value. degrees is the host's.
typedef struct NONLINEARITY {
  PIXPOINT pt;
  FLOAT64 value;
  SINT32 degrees;
} NONLINEARITY, *PNONLINEARITY;

enum : FAILURE_KEY {
  FAIL_NONE = 0,
  FAIL_GAUGE_AIRSPEED = 6,
  FAIL_GAUGE_ALTIMETER = 7,
  FAIL_GAUGE_FUEL_INDICATORS = 10,
  FAIL_GAUGE_VERTICAL_SPEED = 19,
  FAIL_SYSTEM_ELECTRICAL_PANELS = 20,
};

enum : FAILURE_ACTION {
  FAIL_ACTION_NONE = 0,
  FAIL_ACTION_FREEZE = 1,
  FAIL_ACTION_ZERO = 2,
};

// One entry of a failure list; a list ends with an all-zero entry.
typedef struct FAILURE_RECORD {
  FAILURE_KEY key;
  FAILURE_ACTION action;
  PVOID reserved;
} FAILURE_RECORD, *PFAILURE_RECORD;

// ---------------------------------------------------------------------------
// Elements

enum : UINT32 {
  ELEMENT_TYPE_STATIC_IMAGE = 0,
  ELEMENT_TYPE_NEEDLE = 1,
  ELEMENT_TYPE_STRING = 2,
  ELEMENT_TYPE_SLIDER = 3,
  ELEMENT_TYPE_ICON = 4,
  ELEMENT_TYPE_MOVING_IMAGE = 5,
  ELEMENT_TYPE_SPRITE = 6,
};

enum : IMAGE_FLAGS {
  IMAGE_USE_TRANSPARENCY = 0x00000001,  // pure black (palette index 0) is see-through
  IMAGE_USE_ERASE = 0x00000002,         // the old picture is erased before a redraw
  IMAGE_NEEDLE = 0x00000080,            // carried by every needle; the host's meaning
  IMAGE_HIDDEN = 0x40000000,            // not drawn; its children still are
};

// Host-owned room in an element for its drawing state. The module leaves it zero.
typedef struct IMAGE_DATA {
  PVOID data[4];
} IMAGE_DATA;

// The part common to every element record; it stands first in each of them, so a
// PELEMENT_HEADER is the address of the whole record.
typedef struct ELEMENT_HEADER {
  UINT32 element_type;
  ID resource_id;                    // bitmap id (an icon's base id)
  PIXPOINT position;                 // in the gauge's picture space
  PIXPOINT previous_position;        // host's
  PIXPOINT ofs;                      // host's
  PGAUGEHDR gauge_header;            // the gauge this element belongs to
  PELEMENT_HEADER previous_element;  // host's
  PELEMENT_HEADER* next_element;     // child list ending in null, or null
  PFAILURE_RECORD failure_systems;   // failure list, or null
  IMAGE_FLAGS image_flags;
  PVOID aircraft_special_instrumentation;
  UINT32 reserved;
} ELEMENT_HEADER;

typedef struct ELEMENT_STATIC_IMAGE {
  ELEMENT_HEADER header;
  IMAGE_DATA image_data;  // host's
  PVOID save_buffer;      // host's
} ELEMENT_STATIC_IMAGE;

typedef struct ELEMENT_NEEDLE {
  ELEMENT_HEADER header;
  MODULE_VAR source_var;
  PMODULE_VAR_NEEDLE_CB update_cb;  // value callback, or null
  PIXPOINT reference;               // the pivot in the needle bitmap
  PNONLINEARITY nonlinearity_table;
  UINT32 nonlinearity_table_size;
  SINT32 max_degrees_per_tick;  // rate limit; 0 sets none
  FLOAT64 readout;              // host's: the value last shown
  FLOAT64 save_angle;           // host's
  IMAGE_DATA needle_data;       // host's
  PVOID save_buffer;            // host's
} ELEMENT_NEEDLE;

enum : UINT32 {
  ICON_SWITCH_TYPE_SET_CUR_ICON = 0,
  ICON_SWITCH_TYPE_SET_CUR_USING_RANGE = 1,
  ICON_SWITCH_TYPE_STEP_TO = 2,
  ICON_SWITCH_TYPE_STEP_TO_USING_RANGE = 3,
};

typedef struct ELEMENT_ICON {
  ELEMENT_HEADER header;
  MODULE_VAR source_var;
  PMODULE_VAR_ICON_CB update_cb;  // value callback, or null
  UINT32 switch_type;
  UINT32 switch_count;  // number of states
  FLOAT32 scale;
  FLOAT32 offset;
  SINT32 picture_state;     // host's: the state last shown
  IMAGE_DATA picture_data;  // host's
  PVOID save_buffer;        // host's
} ELEMENT_ICON;

// ---------------------------------------------------------------------------
// Mouse rectangles

enum : UINT32 {
  MOUSE_RECT_EOL = 0,
  MOUSE_RECT_PARENT = 1,
  MOUSE_RECT_CHILD = 2,
  MOUSE_RECT_END_PARENT = 3,
  MOUSE_RECT_USER = 4,
};

enum : CURSOR_TYPE {
  CURSOR_NONE = -1,
  CURSOR_NORMAL = 0,
  CURSOR_HAND = 5,
};

enum : FLAGS {
  MOUSE_LEFTSINGLE = 0x20000000,
};

// One entry of a gauge's mouse list: a parent, its children, an end of parent and
// an end of list. A child's box is in face pixels; the parent's help id is the
// gauge's tooltip.
typedef struct MOUSERECT {
  UINT32 rect_type;
  PIXBOX relative_box;
  CURSOR_TYPE cursor;
  ID help_id;
  FLAGS mouse_flags;
  ID event_id;
  PMOUSE_FUNCTION mouse_function;
  PVOID api_data;
} MOUSERECT, *PMOUSERECT;

// ---------------------------------------------------------------------------
// The gauge header

enum : UINT32 { GAUGE_HEADER_VERSION_FS700 = 700 };

typedef struct GAUGEHDR {
  UINT32 gauge_header_version;
  const char* gauge_name;
  PELEMENT_HEADER* elements_list;  // one entry, the background, then null
  QUERY_ROUTINE query_routine;
  INSTALL_ROUTINE install_routine;
  INITIALIZE_ROUTINE initialize_routine;
  UPDATE_ROUTINE update_routine;
  GENERATE_ROUTINE generate_routine;
  DRAW_ROUTINE draw_routine;
  KILL_ROUTINE kill_routine;
  PVOID reserved1;
  UINT32 size_x_mm;  // default width in millimetres
  UINT32 size_y_mm;  // default height; 0 keeps the picture's aspect
  FLOAT32 x_adjust;
  FLOAT32 y_adjust;
  PVOID reserved2;
  PVOID reserved3;
  PIXPOINT position;
  PVOID reserved4;
  PMOUSERECT mouse_rect;
  PGAUGE_CALLBACK gauge_callback;
  UINT32 user_data;
  const char* parameters;
  const char* usage;
  SINT32 reserved5;
  PVOID reserved6;
  PIXPOINT size;
} GAUGEHDR;

// ---------------------------------------------------------------------------
// The host's service table, written into the module's ImportTable before any
// routine of the module is called. The module reads the table afresh at each call.

typedef struct PANELS {
  ID module_id;
  MODULE_INIT module_init;
  MODULE_DEINIT module_deinit;
  FLAGS module_flags;
  UINT32 module_priority;
  UINT32 module_version;
  PVOID reserved[4];

  // The element services: each takes the first element of an element list and
  // processes that tree.
  void(FSAPI* element_list_query)(PELEMENT_HEADER element);
  void(FSAPI* element_list_install)(PELEMENT_HEADER element, UINT32 resource_file_handle);
  void(FSAPI* element_list_initialize)(PELEMENT_HEADER element);
  void(FSAPI* element_list_update)(PELEMENT_HEADER element);
  void(FSAPI* element_list_generate)(PELEMENT_HEADER element, UINT32 phase);
  void(FSAPI* element_list_plot)(PELEMENT_HEADER element);
  void(FSAPI* element_list_erase)(PELEMENT_HEADER element);
  void(FSAPI* element_list_kill)(PELEMENT_HEADER element);

  // Sends a key event to the simulator; the result is not read.
  BOOL(FSAPI* trigger_key_event)(KEY_EVENT event_id, UINT32 value);
} PANELS, *PPANELS;

// ---------------------------------------------------------------------------
// The module's two exported records

enum : ID {
  PANELS_ID = 0x0000000F,
  GAUGES_MODULE_ID = 0x13,
};

typedef struct IMPORT_ENTRY {
  ID fnID;
  PVOID fnptr;
} IMPORT_ENTRY;

// {PANELS_ID, the host's PANELS}, then {0, null}.
typedef struct GAUGESIMPORT {
  struct {
    ID fnID;
    PPANELS fnptr;
  } PANELSentry;
  IMPORT_ENTRY nullentry;
} GAUGESIMPORT;

// The number of gauge table slots Linkage reserves; the table ends with the first
// null entry.
enum : UINT32 { GAUGE_TABLE_SLOTS = 25 };

typedef struct GAUGESLINKAGE {
  ID ModuleID;
  MODULE_INIT ModuleInit;
  MODULE_DEINIT ModuleDeinit;
  FLAGS ModuleFlags;
  UINT32 ModulePriority;
  UINT32 ModuleVersion;
  PGAUGEHDR gauge_header_ptr[GAUGE_TABLE_SLOTS];
} GAUGESLINKAGE;

}  // extern "C"

#if defined(_WIN32) && !defined(_WIN64)
// The 32-bit layouts the host reads.
static_assert(sizeof(PIXPOINT) == 8);
static_assert(sizeof(MODULE_VAR) == 32);
static_assert(offsetof(MODULE_VAR, var_value) == 16);
static_assert(sizeof(NONLINEARITY) == 24);
static_assert(sizeof(FAILURE_RECORD) == 12);
static_assert(sizeof(ELEMENT_HEADER) == 60);
static_assert(offsetof(ELEMENT_HEADER, image_flags) == 48);
static_assert(sizeof(MOUSERECT) == 44);
static_assert(offsetof(GAUGEHDR, size_x_mm) == 44);
static_assert(offsetof(GAUGEHDR, mouse_rect) == 80);
static_assert(sizeof(GAUGESIMPORT) == 16);
static_assert(offsetof(GAUGESLINKAGE, gauge_header_ptr) == 24);
static_assert(offsetof(PANELS, element_list_query) == 40);
#endif
