// Volt/ammeter "Volt/Amp": the electrical system's voltage or current on one dial
// that carries two scales, the yellow volts scale (0 to 30) and the white amperes
// scale (one numbered division below zero, three above). A two-position switch on
// the bezel below the dial chooses which needle shows. The choice is one value
// for the whole module: every placed volt/ammeter reads and flips the same one.
#include "gauges/gauges.h"
#include "module/module.h"

namespace zavran {
namespace {

constexpr UINT32 voltage_token = 752;  // volts
constexpr UINT32 current_token = 352;  // host units, 12288 to a numbered division

// 0: volts shown, 1: amperes shown. Zero at load, so a new panel shows volts;
// neither placing nor removing a gauge resets it.
constinit UINT32 meter_select = 0;

// The switch: each click flips the choice. The picture follows at the next
// update, when the callbacks below read it.
BOOL FSAPI meter_select_click(PPIXPOINT, FLAGS) {
  meter_select = meter_select == 0 ? 1 : 0;
  return 1;
}

// The switch picture is the choice itself: lever up towards the "V" (state 0)
// while volts are shown, down (state 1) while amperes are.
FLOAT64 FSAPI meter_select_icon_cb(ELEMENT_ICON*) { return meter_select == 0 ? 0.0 : 1.0; }

void set_hidden(ELEMENT_HEADER& element, bool hidden) {
  if (hidden) element.image_flags |= IMAGE_HIDDEN;
  else element.image_flags &= ~IMAGE_HIDDEN;
}

// Each needle hides or shows itself by the choice and always passes its reading
// on, so that a hidden needle already stands at the right place when it shows.
FLOAT64 FSAPI volt_needle_cb(ELEMENT_NEEDLE* needle) {
  set_hidden(needle->header, meter_select != 0);
  return needle->source_var.var_value.n;
}

FLOAT64 FSAPI amp_needle_cb(ELEMENT_NEEDLE* needle) {
  set_hidden(needle->header, meter_select == 0);
  return needle->source_var.var_value.n;
}

struct VoltAmp {
  // Both tables turn about the dial's centre (126,126).
  NONLINEARITY amperes_table[5];
  NONLINEARITY volts_table[2];

  // Under panel electrical failure both needles go on reading.
  FAILURE_RECORD needle_failures[2];

  // From the face up: the face, the amperes needle, the volts needle, the cover
  // over their hubs, and the switch on the cover's plate.
  ELEMENT_STATIC_IMAGE face;
  PELEMENT_HEADER face_children[2];
  ELEMENT_NEEDLE amperes_needle;
  PELEMENT_HEADER amperes_needle_children[2];
  ELEMENT_NEEDLE volts_needle;
  PELEMENT_HEADER volts_needle_children[2];
  ELEMENT_STATIC_IMAGE cover;
  PELEMENT_HEADER cover_children[2];
  ELEMENT_ICON meter_switch;
  PELEMENT_HEADER elements[2];

  MOUSERECT mouse[4];
};

constinit VoltAmp volt_amp_records = {
    .amperes_table =
        {
            {.pt = {49, 170}, .value = -12288},  // the white "1" below zero: low end stop
            {.pt = {49, 170}, .value = -12287},
            {.pt = {49, 82}, .value = 0},        // the white "0"
            {.pt = {202, 170}, .value = 36863},  // the white "3": high end stop
            {.pt = {202, 170}, .value = 36864},
        },
    // No stops: past either end the needle turns on at 6.01 degrees a volt.
    .volts_table =
        {
            {.pt = {49, 82}, .value = 0},     // the yellow "0"
            {.pt = {202, 170}, .value = 30},  // the yellow "30"
        },

    .needle_failures = {{FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_NONE, nullptr}, {}},

    .face =
        {
            .header =
                {
                    .element_type = ELEMENT_TYPE_STATIC_IMAGE,
                    .resource_id = 0x1800,
                    .position = {0, 0},
                    .gauge_header = &volt_amp,
                    .next_element = volt_amp_records.face_children,
                    .image_flags = static_image_flags,
                },
        },
    .face_children = {&volt_amp_records.amperes_needle.header, nullptr},
    .amperes_needle =
        {
            .header =
                {
                    .element_type = ELEMENT_TYPE_NEEDLE,
                    .resource_id = 0x1806,
                    .position = {126, 126},
                    .gauge_header = &volt_amp,
                    .next_element = volt_amp_records.amperes_needle_children,
                    .failure_systems = volt_amp_records.needle_failures,
                    .image_flags = needle_flags,
                },
            .source_var = {.id = current_token},
            .update_cb = amp_needle_cb,
            .reference = {51, 12},  // the hub on the broad needle's axis
            .nonlinearity_table = volt_amp_records.amperes_table,
            .nonlinearity_table_size = table_size(volt_amp_records.amperes_table),
            .max_degrees_per_tick = 0,  // no rate limit: it shows at once where it stands
        },
    .amperes_needle_children = {&volt_amp_records.volts_needle.header, nullptr},
    .volts_needle =
        {
            .header =
                {
                    .element_type = ELEMENT_TYPE_NEEDLE,
                    .resource_id = 0x1803,
                    .position = {126, 126},
                    .gauge_header = &volt_amp,
                    .next_element = volt_amp_records.volts_needle_children,
                    .failure_systems = volt_amp_records.needle_failures,
                    .image_flags = needle_flags,
                },
            .source_var = {.id = voltage_token},
            .update_cb = volt_needle_cb,
            .reference = {51, 12},  // the hub on the broad needle's axis
            .nonlinearity_table = volt_amp_records.volts_table,
            .nonlinearity_table_size = table_size(volt_amp_records.volts_table),
            .max_degrees_per_tick = 0,  // no rate limit
        },
    .volts_needle_children = {&volt_amp_records.cover.header, nullptr},
    .cover =
        {
            .header =
                {
                    .element_type = ELEMENT_TYPE_STATIC_IMAGE,
                    .resource_id = 0x1809,
                    .position = {0, 0},
                    .gauge_header = &volt_amp,
                    .next_element = volt_amp_records.cover_children,
                    .image_flags = static_image_flags,
                },
        },
    .cover_children = {&volt_amp_records.meter_switch.header, nullptr},
    // States 0x180C (lever up, volts) and 0x180D (lever down, amperes). No token:
    // the state comes from the callback alone.
    .meter_switch =
        {
            .header =
                {
                    .element_type = ELEMENT_TYPE_ICON,
                    .resource_id = 0x180C,
                    .position = {78, 202},
                    .gauge_header = &volt_amp,
                    .image_flags = icon_flags,
                },
            .source_var = {.id = 0},
            .update_cb = meter_select_icon_cb,
            .switch_type = ICON_SWITCH_TYPE_STEP_TO_USING_RANGE,
            .switch_count = 2,
            .scale = 0.0f,
            .offset = 0.0f,
        },
    .elements = {&volt_amp_records.face.header, nullptr},

    // The switch zone covers the switch picture (x 78 to 99, y 202 to 223) with
    // a small margin.
    .mouse =
        {
            mouse_parent(43787),
            mouse_child({75, 200, 30, 30}, meter_select_click),
            mouse_end_parent(),
            mouse_end_list(),
        },
};

}  // namespace

constinit GAUGEHDR volt_amp = gauge_header("Volt/Amp", volt_amp_records.elements, 75, volt_amp_records.mouse);

}  // namespace zavran
