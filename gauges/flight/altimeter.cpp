// Altimeter "Altimeter": altitude in metres on one ring of figures 0 to 9, read by
// three pointers about the dial's centre at three gearings: the long needle gives
// hundreds of metres (a turn per 1000 m), the short needle thousands (a turn per
// 10000 m) and the turning disc beneath both, by its arrow, tens of kilometres
// (about a turn per 100 km). All three read the altitude in feet; each table sets
// its pointer's gearing (1 foot is 0.3048 m).
#include "gauges/gauges.h"
#include "module/module.h"

namespace zavran {
namespace {

constexpr UINT32 altitude_token = 74;  // feet

// Each table is one segment without stops: the pointer turns in proportion to
// the altitude, turn after turn, and anticlockwise below zero. The needles'
// points lie exactly opposite each other and the disc's 180.65 degrees
// clockwise apart, so every pointer turns clockwise as the altitude rises.
constinit NONLINEARITY disc_table[] = {
    {.pt = {216, 124}, .value = 0},        // 0 m: the disc at 88.7 degrees, its arrow at "0"
    {.pt = {34, 127}, .value = 164041.5},  // 50000 m: the arrow at "5"
};
constinit NONLINEARITY short_table[] = {
    {.pt = {126, 14}, .value = 0},          // 0 m: at "0"
    {.pt = {126, 216}, .value = 16404.15},  // 5000 m: at "5"
};
constinit NONLINEARITY long_table[] = {
    {.pt = {126, 14}, .value = 0},        // 0 m: at "0"
    {.pt = {126, 216}, .value = 1640.4},  // 500 m: at "5"
};

// One list for all four elements: the altimeter reads on without panel power,
// and freezes all three pointers where they stand when it fails.
constinit FAILURE_RECORD altimeter_failures[] = {
    {FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_NONE, nullptr},
    {FAIL_GAUGE_ALTIMETER, FAIL_ACTION_FREEZE, nullptr},
    {},
};

// From the face up: the disc, the short needle over it, the long needle last.
extern ELEMENT_NEEDLE disc;
extern ELEMENT_NEEDLE short_needle;
extern ELEMENT_NEEDLE long_needle;

constinit PELEMENT_HEADER face_children[] = {&disc.header, nullptr};

constinit ELEMENT_STATIC_IMAGE face = {
    .header =
        {
            .element_type = ELEMENT_TYPE_STATIC_IMAGE,
            .resource_id = 0x1100,
            .position = {0, 0},
            .gauge_header = &altimeter,
            .next_element = face_children,
            .failure_systems = altimeter_failures,
            .image_flags = static_image_flags,
        },
};

constinit PELEMENT_HEADER disc_children[] = {&short_needle.header, nullptr};

// The disc's arrow stands a quarter turn anticlockwise of the bitmap's +x, so at
// 0 m it points at 358.7 degrees, just left of "0".
constinit ELEMENT_NEEDLE disc = {
    .header =
        {
            .element_type = ELEMENT_TYPE_NEEDLE,
            .resource_id = 0x1109,
            .position = {126, 126},
            .gauge_header = &altimeter,
            .next_element = disc_children,
            .failure_systems = altimeter_failures,
            .image_flags = needle_flags,
        },
    .source_var = {.id = altitude_token},
    .reference = {63, 63},
    .nonlinearity_table = disc_table,
    .nonlinearity_table_size = table_size(disc_table),
    .max_degrees_per_tick = 12,
};

constinit PELEMENT_HEADER short_needle_children[] = {&long_needle.header, nullptr};

constinit ELEMENT_NEEDLE short_needle = {
    .header =
        {
            .element_type = ELEMENT_TYPE_NEEDLE,
            .resource_id = 0x1106,
            .position = {126, 126},
            .gauge_header = &altimeter,
            .next_element = short_needle_children,
            .failure_systems = altimeter_failures,
            .image_flags = needle_flags,
        },
    .source_var = {.id = altitude_token},
    .reference = {25, 9},
    .nonlinearity_table = short_table,
    .nonlinearity_table_size = table_size(short_table),
    .max_degrees_per_tick = 12,
};

constinit ELEMENT_NEEDLE long_needle = {
    .header =
        {
            .element_type = ELEMENT_TYPE_NEEDLE,
            .resource_id = 0x1103,
            .position = {126, 126},
            .gauge_header = &altimeter,
            .failure_systems = altimeter_failures,
            .image_flags = needle_flags,
        },
    .source_var = {.id = altitude_token},
    .reference = {38, 8},
    .nonlinearity_table = long_table,
    .nonlinearity_table_size = table_size(long_table),
    .max_degrees_per_tick = 12,
};

constinit PELEMENT_HEADER elements[] = {&face.header, nullptr};

constinit MOUSERECT mouse[] = {mouse_parent(43783), mouse_end_parent(), mouse_end_list()};

}  // namespace

constinit GAUGEHDR altimeter = gauge_header("Altimeter", elements, 100, mouse);

}  // namespace zavran
