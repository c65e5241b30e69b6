// Airspeed indicator "Airspeed": one needle on a dial in kilometres per hour, 80
// to 800, numbered in tens, the scale running clockwise from a little right of
// 12 o'clock to a little left of it. The host gives knots; the table converts
// them (1 knot is 1.852 km/h) and bends the scale so that 80 to 300 km/h takes
// nearly as much of the dial as 300 to 800.
#include "gauges/gauges.h"
#include "module/module.h"

namespace zavran {
namespace {

constexpr UINT32 airspeed_token = 61;  // knots

// 145.0 degrees for 80 to 300 km/h, 163.2 for 300 to 800, held between an end
// stop at each end so the needle never crosses the gap at the top.
constinit NONLINEARITY airspeed_table[] = {
    {.pt = {158, 33}, .value = 43.1},  // the 80 km/h mark, 19.0 degrees: low stop
    {.pt = {158, 33}, .value = 43.2},  // 80 km/h
    {.pt = {151, 213}, .value = 162},  // 300 km/h, the figure "30", 164.0 degrees
    {.pt = {77, 50}, .value = 432},    // 800 km/h, the figure "80", 327.2 degrees
    {.pt = {77, 50}, .value = 433},    // 800 km/h: high stop
};

// Face and needle share one list: the indicator reads on without panel power,
// and freezes where it stands when the airspeed indicator fails.
constinit FAILURE_RECORD airspeed_failures[] = {
    {FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_NONE, nullptr},
    {FAIL_GAUGE_AIRSPEED, FAIL_ACTION_FREEZE, nullptr},
    {},
};

// From the face up; the needle is drawn last, there is no cover.
extern ELEMENT_NEEDLE airspeed_needle;

constinit PELEMENT_HEADER face_children[] = {&airspeed_needle.header, nullptr};

constinit ELEMENT_STATIC_IMAGE face = {
    .header =
        {
            .element_type = ELEMENT_TYPE_STATIC_IMAGE,
            .resource_id = 0x1200,
            .position = {0, 0},
            .gauge_header = &airspeed,
            .next_element = face_children,
            .failure_systems = airspeed_failures,
            .image_flags = static_image_flags,
        },
};

constinit ELEMENT_NEEDLE airspeed_needle = {
    .header =
        {
            .element_type = ELEMENT_TYPE_NEEDLE,
            .resource_id = 0x1203,
            .position = {126, 126},
            .gauge_header = &airspeed,
            .failure_systems = airspeed_failures,
            .image_flags = needle_flags,
        },
    .source_var = {.id = airspeed_token},
    .reference = {38, 8},
    .nonlinearity_table = airspeed_table,
    .nonlinearity_table_size = table_size(airspeed_table),
    .max_degrees_per_tick = 6,
};

constinit PELEMENT_HEADER elements[] = {&face.header, nullptr};

constinit MOUSERECT mouse[] = {mouse_parent(43115), mouse_end_parent(), mouse_end_list()};

}  // namespace

constinit GAUGEHDR airspeed = gauge_header("Airspeed", elements, 100, mouse);

}  // namespace zavran
