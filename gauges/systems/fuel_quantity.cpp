// Fuel quantity gauge "Fuel Quantity": the fuel on board as a percentage of full,
// one needle on a sector dial from 0 to 100 % across the upper half of the face.
// The host gives a fraction of full. The needle turns about a point below the
// middle, under the cover's orange hub cap. It depends on panel power: without
// it the needle falls to empty.
#include "gauges/gauges.h"
#include "module/module.h"

namespace zavran {
namespace {

constexpr UINT32 fuel_quantity_token = 389;  // fraction of full, 0 to 1

// 68.7 degrees from empty to half full, 69.1 from half full to full, held
// between an end stop at each end. Full is reached at 0.99, not at 1. The points
// lie at the roots of the numbered marks, just outside the scale's arc.
constinit NONLINEARITY fuel_table[] = {
    {.pt = {49, 132}, .value = -0.1},   // the 0 % mark, 291.3 degrees: low stop
    {.pt = {49, 132}, .value = 0},      // empty
    {.pt = {126, 78}, .value = 0.5},    // half full, the "50" straight up
    {.pt = {202, 133}, .value = 0.99},  // full, the 100 % mark, 69.1 degrees
    {.pt = {202, 133}, .value = 1},     // the 100 % mark: high stop
};

// Face and needle share one list: without panel power the needle is driven as
// for empty and falls back at its rate limit; when the fuel indicator fails it
// freezes where it stands.
constinit FAILURE_RECORD fuel_failures[] = {
    {FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_ZERO, nullptr},
    {FAIL_GAUGE_FUEL_INDICATORS, FAIL_ACTION_FREEZE, nullptr},
    {},
};

// From the face up; the cover's hub cap hides the needle's hub and the root of
// its blade.
extern ELEMENT_NEEDLE fuel_needle;
extern ELEMENT_STATIC_IMAGE cover;

constinit PELEMENT_HEADER face_children[] = {&fuel_needle.header, nullptr};

constinit ELEMENT_STATIC_IMAGE face = {
    .header =
        {
            .element_type = ELEMENT_TYPE_STATIC_IMAGE,
            .resource_id = 0x1400,
            .position = {0, 0},
            .gauge_header = &fuel_quantity,
            .next_element = face_children,
            .failure_systems = fuel_failures,
            .image_flags = static_image_flags,
        },
};

constinit PELEMENT_HEADER needle_children[] = {&cover.header, nullptr};

constinit ELEMENT_NEEDLE fuel_needle = {
    .header =
        {
            .element_type = ELEMENT_TYPE_NEEDLE,
            .resource_id = 0x1403,
            .position = {126, 162},
            .gauge_header = &fuel_quantity,
            .next_element = needle_children,
            .failure_systems = fuel_failures,
            .image_flags = needle_flags,
        },
    .source_var = {.id = fuel_quantity_token},
    .reference = {51, 12},
    .nonlinearity_table = fuel_table,
    .nonlinearity_table_size = table_size(fuel_table),
    .max_degrees_per_tick = 3,
};

constinit ELEMENT_STATIC_IMAGE cover = {
    .header =
        {
            .element_type = ELEMENT_TYPE_STATIC_IMAGE,
            .resource_id = 0x1406,
            .position = {0, 0},
            .gauge_header = &fuel_quantity,
            .image_flags = static_image_flags,
        },
};

constinit PELEMENT_HEADER elements[] = {&face.header, nullptr};

constinit MOUSERECT mouse[] = {mouse_parent(43583), mouse_end_parent(), mouse_end_list()};

}  // namespace

constinit GAUGEHDR fuel_quantity = gauge_header("Fuel Quantity", elements, 75, mouse);

}  // namespace zavran
