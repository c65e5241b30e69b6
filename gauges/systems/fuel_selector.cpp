// Fuel tank selector "Fuel-Selector": the red selector handle on a divided plate.
// The handle points at one of four positions as the host's selector says; a
// click on a position asks the host to select it. The gauge keeps no state.
#include "gauges/gauges.h"
#include "gauges/systems/key_event.h"
#include "module/module.h"

namespace zavran {
namespace {

constexpr UINT32 fuel_selector_token = 307;  // a whole number, 0 to 3
constexpr KEY_EVENT fuel_selector_event = 0x000101AA;

// The host's selector values.
constexpr UINT32 selector_down = 0;
constexpr UINT32 selector_up = 1;
constexpr UINT32 selector_left = 2;   // the "ЛЕВЫЙ" sector
constexpr UINT32 selector_right = 3;  // the "ПРВЫЙ" sector

// The handle's pictures are stored down, left, right, up, while the host counts
// down, up, left, right. A value the face does not know shows the tip up.
FLOAT64 FSAPI fuel_selector_icon_cb(ELEMENT_ICON* handle) {
  switch (handle->source_var.var_value.d) {
    case selector_down: return 0.0;
    case selector_left: return 1.0;
    case selector_right: return 2.0;
    default: return 3.0;  // up, and anything above 3
  }
}

// A click asks for its position whatever the handle shows; the handle turns once
// token 307 says so.
BOOL select_position(UINT32 position) {
  send_key_event(fuel_selector_event, position);
  return 1;
}

BOOL FSAPI fuel_selector_down_click(PPIXPOINT, FLAGS) { return select_position(selector_down); }
BOOL FSAPI fuel_selector_up_click(PPIXPOINT, FLAGS) { return select_position(selector_up); }
BOOL FSAPI fuel_selector_left_click(PPIXPOINT, FLAGS) { return select_position(selector_left); }
BOOL FSAPI fuel_selector_right_click(PPIXPOINT, FLAGS) { return select_position(selector_right); }

struct FuelSelector {
  // From the plate up: the divided plate, then the handle.
  ELEMENT_STATIC_IMAGE background;
  PELEMENT_HEADER background_children[2];
  ELEMENT_ICON handle;
  PELEMENT_HEADER elements[2];

  MOUSERECT mouse[7];
};

constinit FuelSelector fuel_selector_records = {
    .background =
        {
            .header =
                {
                    .element_type = ELEMENT_TYPE_STATIC_IMAGE,
                    .resource_id = 0x2100,
                    .position = {0, 0},
                    .gauge_header = &fuel_selector,
                    .next_element = fuel_selector_records.background_children,
                    .image_flags = static_image_flags,
                },
        },
    .background_children = {&fuel_selector_records.handle.header, nullptr},
    // States 0x2103 to 0x2106: tip down, to "ЛЕВЫЙ", to "ПРВЫЙ", up.
    .handle =
        {
            .header =
                {
                    .element_type = ELEMENT_TYPE_ICON,
                    .resource_id = 0x2103,
                    .position = {0, 0},
                    .gauge_header = &fuel_selector,
                    .image_flags = icon_flags,
                },
            .source_var = {.id = fuel_selector_token},
            .update_cb = fuel_selector_icon_cb,
            .switch_type = ICON_SWITCH_TYPE_STEP_TO_USING_RANGE,
            .switch_count = 4,
            .scale = 0.0f,
            .offset = 0.0f,
        },
    .elements = {&fuel_selector_records.background.header, nullptr},

    // Four zones that do not overlap, each over the tip that its value brings up;
    // the centre and the lower corners belong to none.
    .mouse =
        {
            mouse_parent(43821),
            mouse_child({75, 143, 100, 100}, fuel_selector_down_click),  // lower half, tip at (125,188)
            mouse_child({4, 38, 80, 80}, fuel_selector_left_click),      // "ЛЕВЫЙ", tip at (73,90)
            mouse_child({164, 41, 80, 80}, fuel_selector_right_click),   // "ПРВЫЙ", tip at (177,93)
            mouse_child({100, 0, 50, 75}, fuel_selector_up_click),       // top sector, tip at (127,62)
            mouse_end_parent(),
            mouse_end_list(),
        },
};

}  // namespace

constinit GAUGEHDR fuel_selector =
    gauge_header("Fuel-Selector", fuel_selector_records.elements, 75, fuel_selector_records.mouse);

}  // namespace zavran
