// G-force meter "G-Force": the load factor from -6 g to +9 g on a dial whose
// zero stands at 12 o'clock, negative to the left, positive to the right, evenly
// spaced at 22.5 degrees per g. The host gives 641 units per g. It names no
// tooltip and no failure affects it.
#include "gauges/gauges.h"
#include "module/module.h"

namespace zavran {
namespace {

constexpr UINT32 load_factor_token = 351;  // 641 units per g

// Every segment within half a degree of 22.5 degrees per g, 338.3 degrees in
// all; the stops keep the needle out of the 21.7-degree gap at about 7 o'clock.
constinit NONLINEARITY load_factor_table[] = {
    {.pt = {65, 187}, .value = -3847},  // the -6 mark, 225.0 degrees: low stop
    {.pt = {65, 187}, .value = -3846},  // -6 g, the left "6"
    {.pt = {38, 126}, .value = -2564},  // -4 g, the left "4", 270.0 degrees
    {.pt = {65, 64}, .value = -1282},   // -2 g, the left "2", 315.5 degrees
    {.pt = {126, 38}, .value = 0},      // 0 g, the "0" at 12 o'clock
    {.pt = {206, 93}, .value = 1923},   // +3 g, between "2" and "4", 67.6 degrees
    {.pt = {187, 187}, .value = 3846},  // +6 g, the right "6", 135.0 degrees
    {.pt = {92, 205}, .value = 5769},   // +9 g, just past "8", 203.3 degrees
    {.pt = {92, 205}, .value = 5770},   // +9 g: high stop, at the start of the red arc
};

// The needle's list changes nothing; the face has none.
constinit FAILURE_RECORD needle_failures[] = {
    {FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_NONE, nullptr},
    {FAIL_GAUGE_FUEL_INDICATORS, FAIL_ACTION_NONE, nullptr},
    {},
};

// From the face up; the needle is drawn last, there is no cover.
extern ELEMENT_NEEDLE load_factor_needle;

constinit PELEMENT_HEADER face_children[] = {&load_factor_needle.header, nullptr};

constinit ELEMENT_STATIC_IMAGE face = {
    .header =
        {
            .element_type = ELEMENT_TYPE_STATIC_IMAGE,
            .resource_id = 0x1500,
            .position = {0, 0},
            .gauge_header = &g_force,
            .next_element = face_children,
            .image_flags = static_image_flags,
        },
};

constinit ELEMENT_NEEDLE load_factor_needle = {
    .header =
        {
            .element_type = ELEMENT_TYPE_NEEDLE,
            .resource_id = 0x1503,
            .position = {126, 126},
            .gauge_header = &g_force,
            .failure_systems = needle_failures,
            .image_flags = needle_flags,
        },
    .source_var = {.id = load_factor_token},
    .reference = {51, 12},
    .nonlinearity_table = load_factor_table,
    .nonlinearity_table_size = table_size(load_factor_table),
    .max_degrees_per_tick = 6,
};

constinit PELEMENT_HEADER elements[] = {&face.header, nullptr};

// Help id 0: no tooltip.
constinit MOUSERECT mouse[] = {mouse_parent(0), mouse_end_parent(), mouse_end_list()};

}  // namespace

constinit GAUGEHDR g_force = gauge_header("G-Force", elements, 75, mouse);

}  // namespace zavran
