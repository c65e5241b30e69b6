// Vertical speed indicator "Vertical Speed Indicator": the rate of climb or
// descent in metres per second, up to 30 either way, on a dial whose zero stands
// at 9 o'clock. The needle swings up and clockwise for a climb, down and
// anticlockwise for a descent; both ranges end together at 3 o'clock. The host
// gives metres per second times 256.
#include "gauges/gauges.h"
#include "module/module.h"

namespace zavran {
namespace {

constexpr UINT32 vertical_speed_token = 65;  // metres per second x 256, positive climbing

// The small rates spread wide, the large ones closed up, alike on both sides of
// zero: about 7.1 degrees per m/s to 10 m/s, 6.4 to 20 m/s, 4.4 to 30 m/s. The
// two stop points lie one pixel apart, so the descent stop rests 0.6 degrees
// clockwise of the climb stop and the needle never passes between them.
constinit NONLINEARITY vertical_speed_table[] = {
    {.pt = {215, 127}, .value = -7680},  // descent of 30 m/s, 90.6 degrees: low stop
    {.pt = {215, 127}, .value = -7679},  // descent of 30 m/s
    {.pt = {189, 187}, .value = -5118},  // descent of 20 m/s, the lower "20", 134.1 degrees
    {.pt = {98, 209}, .value = -2560},   // descent of 10 m/s, the lower "10", 198.6 degrees
    {.pt = {37, 126}, .value = 0},       // level, the "0" at 9 o'clock
    {.pt = {98, 42}, .value = 2560},     // climb of 10 m/s, the upper "10", 341.6 degrees
    {.pt = {189, 64}, .value = 5118},    // climb of 20 m/s, the upper "20", 45.5 degrees
    {.pt = {215, 126}, .value = 7679},   // climb of 30 m/s, the "30" at 3 o'clock
    {.pt = {215, 126}, .value = 7680},   // the "30": high stop
};

// Face and needle share one list: the indicator reads on without panel power,
// and freezes where it stands when the vertical speed indicator fails.
constinit FAILURE_RECORD vertical_speed_failures[] = {
    {FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_NONE, nullptr},
    {FAIL_GAUGE_VERTICAL_SPEED, FAIL_ACTION_FREEZE, nullptr},
    {},
};

// From the face up; the needle is drawn last, there is no cover.
extern ELEMENT_NEEDLE vertical_speed_needle;

constinit PELEMENT_HEADER face_children[] = {&vertical_speed_needle.header, nullptr};

constinit ELEMENT_STATIC_IMAGE face = {
    .header =
        {
            .element_type = ELEMENT_TYPE_STATIC_IMAGE,
            .resource_id = 0x1900,
            .position = {0, 0},
            .gauge_header = &vertical_speed_indicator,
            .next_element = face_children,
            .failure_systems = vertical_speed_failures,
            .image_flags = static_image_flags,
        },
};

constinit ELEMENT_NEEDLE vertical_speed_needle = {
    .header =
        {
            .element_type = ELEMENT_TYPE_NEEDLE,
            .resource_id = 0x1903,
            .position = {126, 126},
            .gauge_header = &vertical_speed_indicator,
            .failure_systems = vertical_speed_failures,
            .image_flags = needle_flags,
        },
    .source_var = {.id = vertical_speed_token},
    .reference = {38, 8},
    .nonlinearity_table = vertical_speed_table,
    .nonlinearity_table_size = table_size(vertical_speed_table),
    .max_degrees_per_tick = 6,
};

constinit PELEMENT_HEADER elements[] = {&face.header, nullptr};

constinit MOUSERECT mouse[] = {mouse_parent(43272), mouse_end_parent(), mouse_end_list()};

}  // namespace

constinit GAUGEHDR vertical_speed_indicator = gauge_header("Vertical Speed Indicator", elements, 75, mouse);

}  // namespace zavran
