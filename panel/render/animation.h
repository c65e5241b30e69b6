// Animations: a panel's pictures over time, one frame every so many updates
// while a scenario runs, written as numbered PNGs or as one animated WebP.
//
// Time is the scenario's: its tick lines make the updates, and frame j (from
// 0) shows the panels right after update (j + 1) x every of the scenario,
// before its next line runs; the state given before the scenario is where time
// starts. Where the scenario ends first, the panels go on updating as they
// stand until the last frame; the lines after the last frame are not run. A
// frame therefore shows what `render` draws of the scenario cut at that update.
#pragma once

#include <cairo.h>

#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>

#include "panel/core/run/panel.h"

namespace zavran::render {

// The most frames one animation may have: well beyond any that is looked at,
// and within what one animated picture holds in memory while it is made.
constexpr int frame_limit = 10000;

struct FrameSchedule {
  int count = 1;  // frames, 1 to frame_limit
  int every = 1;  // panel updates from one frame to the next, at least 1
};

// Runs the scenario (its text, named source in its errors) on the panels in
// step, each line on every panel in turn so that all of them make the same
// updates, and calls take_frame(j) for each frame of the schedule. A scenario's show
// lines go to out. Throws panel::ScenarioError naming the source and line.
void run_frames(std::span<panel::Panel* const> panels, const std::string& script, const std::string& source,
                const FrameSchedule& schedule, std::ostream& out, const std::function<void(int)>& take_frame);

// The two ways frames are written, by the name they go to: a name ending in
// '/' is a folder of numbered PNGs, one ending in .webp an animated WebP.
enum class FrameOutput { png_folder, webp };

// The file frame number (from 1) goes to in a folder: "DIR/frame-0001.png",
// numbered to the width of count and at least four digits.
std::string frame_file(const std::string& folder, int number, int count);

// Takes the frames of one animation, all of one size and format (an image
// surface as PanelScene::draw or picture_of_gauge returns it), in order.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  virtual void add(cairo_surface_t* frame) = 0;
  // Writes what is still to be written and puts it in place.
  virtual void finish() = 0;
};

// A writer for the schedule's frames at output, written whole
// (panel/core/formats/whole_file.h): a folder of frames is built beside its
// place and swapped in by finish, a WebP written beside it and renamed over
// it; a writer destroyed before finish leaves what stood there as it was. The
// folder itself is made when it is not there; the folder it is in must be. A
// WebP plays in real time: the panel's 18 updates a second, so a frame shows for
// every / 18 seconds (10 at most); it is lossless, so that each frame's pixels
// are those drawn. Throws panel::WriteError naming output when it cannot be
// written.
std::unique_ptr<FrameWriter> frame_writer(FrameOutput kind, const std::string& output, const FrameSchedule& schedule);

}  // namespace zavran::render
