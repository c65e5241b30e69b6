// Landing gear control "Landing Gear": the gear lever in its gate. The lever
// stands up against "УБРАНО" (retracted) or down against "ВЫПУЩЕНО" (extended) as
// the host's gear position says; a click anywhere on the plate asks the host to
// toggle the gear, whichever way the lever stands. The gauge keeps no state.
#include "gauges/gauges.h"
#include "gauges/systems/key_event.h"
#include "module/module.h"

namespace zavran {
namespace {

constexpr UINT32 gear_position_token = 331;  // 0 retracted, 1 extended
constexpr KEY_EVENT gear_toggle_event = 0x00010022;

// The lever does not move by itself: it follows token 331 once the host has
// moved the gear.
BOOL FSAPI gear_toggle_click(PPIXPOINT, FLAGS) {
  send_key_event(gear_toggle_event, 0);
  return 1;
}

struct LandingGear {
  // From the plate up: the lettered plate with the gate, then the lever.
  ELEMENT_STATIC_IMAGE background;
  PELEMENT_HEADER background_children[2];
  ELEMENT_ICON lever;
  PELEMENT_HEADER elements[2];

  MOUSERECT mouse[4];
};

constinit LandingGear landing_gear_records = {
    .background =
        {
            .header =
                {
                    .element_type = ELEMENT_TYPE_STATIC_IMAGE,
                    .resource_id = 0x2000,
                    .position = {0, 0},
                    .gauge_header = &landing_gear,
                    .next_element = landing_gear_records.background_children,
                    .image_flags = static_image_flags,
                },
        },
    .background_children = {&landing_gear_records.lever.header, nullptr},
    // States 0x2003 (lever up, retracted) and 0x2004 (lever down, extended): the
    // gear position itself picks the state.
    .lever =
        {
            .header =
                {
                    .element_type = ELEMENT_TYPE_ICON,
                    .resource_id = 0x2003,
                    .position = {0, 0},
                    .gauge_header = &landing_gear,
                    .image_flags = icon_flags,
                },
            .source_var = {.id = gear_position_token},
            .switch_type = ICON_SWITCH_TYPE_STEP_TO_USING_RANGE,
            .switch_count = 2,
            .scale = 0.0f,
            .offset = 0.0f,
        },
    .elements = {&landing_gear_records.background.header, nullptr},

    // One zone over the whole plate and gate but a 10-pixel margin (x and y 10
    // to 239).
    .mouse =
        {
            mouse_parent(40980),
            mouse_child({10, 10, 230, 230}, gear_toggle_click),
            mouse_end_parent(),
            mouse_end_list(),
        },
};

}  // namespace

constinit GAUGEHDR landing_gear =
    gauge_header("Landing Gear", landing_gear_records.elements, 100, landing_gear_records.mouse);

}  // namespace zavran
