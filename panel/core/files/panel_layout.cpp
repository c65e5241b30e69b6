/*
 * Lays out one window of a panel file: finds its background and modules, fixes its size and scale,
 * and gives its gauges pixel rectangles and aliases on their modules' panels. The constructor's
 * order matters, because the background's pixels may supply the size and the scale, and the scale
 * must stand before a gauge can be measured. Loaded panels live in a ModuleSet that several
 * layouts may share, so aliases are checked across the whole set. A fault in the background or in
 * a gauge line goes to the report's complain, and the layout goes on without that item if the call
 * returns.
 */
#include "panel/core/files/panel_layout.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "panel/core/load/module.h"

namespace zavran::panel {
namespace {

namespace fs = std::filesystem;

// A background picture is at most bitmap_size_limit square at 32 bits a pixel,
// and its headers and palette a few kilobytes.
constexpr std::size_t background_file_limit = std::size_t{4} * bitmap_size_limit * bitmap_size_limit + (64u << 10);

std::string directory_of(const std::string& path) {
  // A bare file name such as "panel.cfg" has an empty parent path; "." lets the searches below
  // start from the current folder.
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

// What keeps a background from being read, as its message ends.
struct BackgroundFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// File faults leave as BackgroundFault, while a fault in the picture's contents leaves as whatever
// read_picture throws; load_background words its message by that difference.
Picture read_background(const std::string& path) {
  std::string bytes;
  switch (read_file_within(path, background_file_limit, bytes)) {
    case FileRead::done: return read_picture({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    case FileRead::too_large: throw BackgroundFault("is too large for a background picture");
    // Leaves the switch for the throw after it, so that no path runs off the end without a value.
    case FileRead::unreadable: break;
  }
  throw BackgroundFault("cannot be read");
}

// The entry called name in directory, its letter case aside, that is a
// regular file (or a folder), or nothing.
std::optional<std::string> find_entry(const std::string& directory, const std::string& name, bool folder) {
  // The error_code overloads answer false for a path that cannot be examined, where the plain ones
  // would throw.
  const auto fits = [folder](const fs::path& p) {
    std::error_code unreadable;
    return folder ? fs::is_directory(p, unreadable) : fs::is_regular_file(p, unreadable);
  };
  std::error_code error;
  const fs::path exact = fs::path(directory) / name;
  // The exact spelling wins: where a file system holds both "Sky.bmp" and "sky.bmp", the scan
  // below would return whichever the directory happened to list first.
  if (fits(exact)) return exact.string();
  const std::string wanted = folded(name);
  // Stepping with increment(error) ends the loop on a failure instead of throwing, so a missing or
  // unreadable directory gives nothing, as a missing name does.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    if (folded(it->path().filename().string()) == wanted && fits(it->path())) return it->path().string();
  return std::nullopt;
}

std::optional<std::string> find_folder(const std::string& directory, const std::string& name) {
  return find_entry(directory, name, true);
}

// What a message adds for a name that is a near miss.
std::string suggestion(const std::string& wanted, const std::vector<std::string>& names) {
  const std::string name = nearest_name(wanted, names);
  return name.empty() ? "" : " (did you mean \"" + shown_text(name) + "\"?)";
}

// The line's module as written: SUB\MODULE.
std::string written_module(const GaugeLine& line) {
  std::string path;
  for (const std::string& folder : line.folders) path += folder + "\\";
  return path + line.module;
}

// Why a line's module was not found, with the module files there are when one is near.
std::string missing_module(const GaugeLine& line, const std::string& panel_directory, const std::string& command_module) {
  // Walks the folders as find_below does, but keeps the place where the walk stops, so that the
  // message can name the first folder missing and where it was sought.
  const std::string name = shown_text(written_module(line));
  std::string directory = panel_directory;
  for (const std::string& folder : line.folders) {
    const auto found = find_folder(directory, folder);
    if (!found) return "no module " + name + " (no folder " + shown_text(folder) + " in " + directory + ")";
    directory = *found;
  }
  std::vector<std::string> modules;
  std::error_code error;
  // The names gathered serve only the suggestion, so the list stops at 1000 modules to bound the
  // work in a huge folder.
  for (fs::directory_iterator it(directory, error), end; !error && it != end && modules.size() < 1000;
       it.increment(error))
    if (folded(it->path().extension().string()) == ".gau") modules.push_back(it->path().stem().string());
  const std::string where = line.folders.empty() ? "beside the panel file" : "in " + directory;
  return "no module " + name + " (no " + shown_text(line.module) + ".gau " + where + ", and " + command_module +
         " is another)" + suggestion(line.module, modules);
}

}  // namespace

PixelRect gauge_rect(int x, int y, double width, double height, double scale) {
  // Both edges are rounded, and the width is their difference. At scale 2.5, gauges one unit wide
  // at x 0 and 1 have edges 0, 3 and 5: widths 3 and 2, touching. Rounding each width instead
  // would give 3 and 3, overlapping by a pixel. The floor of 1 below keeps a very thin gauge
  // visible.
  const auto edge = [scale](double units) { return static_cast<int>(std::lround(units * scale)); };
  const int left = edge(x), top = edge(y);
  return {
      .x = left, .y = top, .width = std::max(1, edge(x + width) - left), .height = std::max(1, edge(y + height) - top)};
}

std::optional<std::string> oversize(int width, int height) {
  // The product is taken in long long, and both limits are inclusive: 10000x6400 is exactly 64
  // million and passes, 10000x6401 does not.
  if (width <= picture_side_limit && height <= picture_side_limit &&
      static_cast<long long>(width) * height <= picture_pixel_limit)
    return std::nullopt;
  return std::to_string(width) + "x" + std::to_string(height) + " pixels, beyond the " +
         std::to_string(picture_side_limit) + " a side or " + std::to_string(picture_pixel_limit / 1000000) +
         " million in all that a picture may have";
}

std::optional<std::string> find_beside(const std::string& directory, const std::string& name) {
  return find_entry(directory, name, false);
}

std::optional<std::string> find_below(const std::string& directory, const std::vector<std::string>& folders,
                                      const std::string& name) {
  std::string folder = directory;
  for (const std::string& part : folders) {
    const auto found = find_folder(folder, part);
    if (!found) return std::nullopt;
    folder = *found;
  }
  return find_beside(folder, name);
}

std::optional<std::string> find_module(const std::vector<std::string>& folders, const std::string& name,
                                       const std::string& panel_directory, const std::string& command_module) {
  const std::string file = name + ".gau";
  // Only the file name is compared, so the command's module answers a line whatever folders that
  // line gives. If the command's path is not a regular file, the search goes on below the panel's
  // folder.
  if (folded(fs::path(command_module).filename().string()) == folded(file)) {
    std::error_code error;
    if (fs::is_regular_file(command_module, error)) return command_module;
  }
  return find_below(panel_directory, folders, file);
}

// ---------------------------------------------------------------------------

// A module the windows' lines name, loaded once, with the sizes of the faces
// its placed gauges have shown so far.
struct ModuleSet::Slot {
  // The canonical path where one could be worked out, or else the path as found; load compares it
  // to recognise a module it already holds.
  std::string path;
  // Held by pointer so that the Panel addresses given out by panels() stay good while slots_
  // grows.
  std::unique_ptr<Panel> panel;
  std::map<std::uint16_t, std::pair<int, int>> face_sizes;
};

ModuleSet::ModuleSet() = default;
// Defined here, where Slot is complete: the header only declares it, and destroying a unique_ptr
// needs the whole type.
ModuleSet::~ModuleSet() = default;

std::size_t ModuleSet::load(const std::string& found) {
  // One file reached by two names is one module: loaded twice it would share
  // its records between two panels.
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(found, error);
  const std::string path = error ? found : canonical.string();
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i]->path == path) return i;
  auto slot = std::make_unique<Slot>();
  slot->path = path;
  // The panel is built before the slot joins slots_, so a load that throws leaves the set
  // unchanged and the indexes already given out still right.
  slot->panel = std::make_unique<Panel>(path);
  slots_.push_back(std::move(slot));
  return slots_.size() - 1;
}

std::vector<Panel*> ModuleSet::panels() const {
  std::vector<Panel*> all;
  for (const auto& slot : slots_) all.push_back(slot->panel.get());
  return all;
}

std::pair<int, int> ModuleSet::face_size(std::size_t module, std::uint16_t id) {
  Slot& slot = *slots_.at(module);
  // One lookup both finds a known size and makes room for a new one; fresh tells which, so a
  // picture's size is decoded once however many gauges show it.
  auto [known, fresh] = slot.face_sizes.try_emplace(id);
  if (fresh) {
    // The bitmap is dereferenced untested: id must name a picture the module has. For a gauge
    // line, place sees to that with check_gauge_bitmaps.
    const Bitmap face = read_bitmap(*slot.panel->module().bitmap(id));
    known->second = {face.width, face.height};
  }
  return known->second;
}

PanelLayout::PanelLayout(const std::string& panel_path, const LayoutOptions& options)
    : PanelLayout(read_panel_config(panel_path), options) {}

// Without modules the layout makes a set of its own, so its aliases meet no other window's.
PanelLayout::PanelLayout(const PanelConfig& config, const LayoutOptions& options, std::shared_ptr<ModuleSet> modules)
    : report_(config.source, options.lenient), modules_(modules ? std::move(modules) : std::make_shared<ModuleSet>()) {
  if (options.file_notes) note_file(config, report_);
  window_ = read_window(config, window_index(config, options.window, report_), report_);
  const std::string directory = directory_of(config.source);
  load_background(directory);
  size_window(options);
  // The order of the lines decides the aliases: the first line to place a name gets it bare, if no
  // panel of the set has it yet.
  for (const GaugeLine& line : window_.gauges) place(line, directory, options);
}

PanelLayout::~PanelLayout() = default;

void PanelLayout::load_background(const std::string& panel_directory) {
  PanelWindow& w = window_;
  // A window that names no background is no fault: background_ stays empty, and size_window works
  // from the window's own numbers.
  if (w.background.empty()) return;
  const auto path = find_below(panel_directory, w.background_folders, w.background_name);
  try {
    if (!path)
      throw BackgroundFault(w.background_folders.empty() ? "is not there beside the panel file"
                                                         : "is not there below the panel file's folder");
    background_ = read_background(*path);
  } catch (const std::exception& e) {
    // "background NAME is not there", "background NAME: bit count 16, expected 8, 24 or 32"
    const bool picture = dynamic_cast<const BitmapError*>(&e) != nullptr;
    // A BitmapError follows a colon, as a statement of its own; other messages finish the
    // sentence, as in "background sky.bmp cannot be read".
    const std::string what = "background " + shown_text(w.background) + (picture ? ": " : " ") + e.what();
    // Recorded before complain, which throws unless the options are lenient.
    w.background_refused = Refusal{w.background_line, what};
    report_.complain(w.background_line, what);
  }
}

// The window's size in units and the scale: without size_mm the background's
// pixels are the units; without --scale a background is drawn pixel for pixel.
void PanelLayout::size_window(const LayoutOptions& options) {
  const PanelWindow& w = window_;
  const double picture_width = background_ ? background_->width : 0;
  const double picture_height = background_ ? background_->height : 0;
  // Comes before the arithmetic, which divides by picture_width and by width; a window with
  // nothing to size it must be refused here.
  check_size(w, background_.has_value(), report_);
  const double width = w.width ? w.width : picture_width;
  // A height left out follows the background's aspect. With a 1000x500 background and a width of
  // 400 units, the height is 400 * 500 / 1000 = 200 and the scale 1000 / 400 = 2.5, which brings
  // the window back to 1000x500 pixels.
  const double height = w.height ? *w.height : width * picture_height / picture_width;
  scale_ = options.scale ? *options.scale : background_ ? picture_width / width : default_panel_scale;
  units_ = {.width = width, .height = height};
  size_ = units_.at(scale_);
  // Goes to fatal, not complain: without a usable window there is nothing to place gauges in, so
  // leniency does not apply.
  if (auto fault = oversize(size_.width, size_.height))
    report_.fatal(w.size_line, "the window would be " + *fault + "; ask for a smaller --scale");
}

// Returns either a rect or a fault, never both, and leaves the reporting to the caller. It uses
// scale_, so size_window must have run first.
PanelLayout::GaugeRect PanelLayout::rect_of(std::size_t module, const GAUGEHDR& gauge, int x, int y,
                                            std::optional<int> width_given, std::optional<int> height_given) const {
  const std::string name = shown_text(gauge.gauge_name);
  const double width = width_given ? *width_given : gauge.size_x_mm;
  if (width <= 0) return {.fault = "\"" + name + "\" has no default width: give one after x and y"};
  double height = 0;
  if (height_given) {
    height = *height_given;
  } else {
    // The face's aspect; check_gauge_bitmaps has read it once already.
    const auto [face_width, face_height] =
        modules_->face_size(module, static_cast<std::uint16_t>(gauge.elements_list[0]->resource_id));
    // Keeps the face's proportions: a 200x100 face at a width of 80 units is 40 high.
    height = width * face_height / face_width;
  }
  const UnitBox units{.x = x, .y = y, .width = width, .height = height};
  const PixelRect rect = units.at(scale_);
  if (auto fault = oversize(rect.width, rect.height))
    return {.fault = "\"" + name + "\" would be " + *fault + "; ask for a smaller width or --scale"};
  return {.rect = rect, .units = units};
}

// Looks at the panels of all modules, not just the gauge's own, so gauges of one name from two
// modules also get different aliases.
bool PanelLayout::alias_taken(const std::string& alias) const {
  for (const Placed& p : placed_)
    if (p.alias == alias) return true;
  for (const Panel* panel : modules_->panels())
    if (panel->find_display(alias)) return true;
  return false;
}

// Takes the line through its checks in turn, each failure complaining and returning; the panel and
// placed_ are touched only once all have passed, so a skipped line leaves no half-placed gauge. A
// module loaded on the way does stay in the set.
void PanelLayout::place(const GaugeLine& line, const std::string& panel_directory, const LayoutOptions& options) {
  const auto path = find_module(line.folders, line.module, panel_directory, options.module_path);
  if (!path) {
    report_.complain(line.line, missing_module(line, panel_directory, options.module_path));
    return;
  }
  std::size_t module = 0;
  try {
    module = modules_->load(*path);
  } catch (const std::exception& e) {
    report_.complain(line.line, e.what());
    return;
  }
  Panel& panel = *modules_->panels()[module];
  const GAUGEHDR* header = panel.module().find(line.gauge);
  if (!header) {
    // Gathered only on this failure, to offer the nearest name.
    std::vector<std::string> names;
    for (const GAUGEHDR* g : panel.module().gauges()) names.emplace_back(g->gauge_name);
    report_.complain(line.line,
                     "no gauge named \"" + shown_text(line.gauge) + "\" in " + *path + suggestion(line.gauge, names));
    return;
  }
  // Must come before rect_of, which reads the gauge's first element and its face without testing
  // them.
  if (auto fault = check_gauge_bitmaps(panel.module(), *header)) {
    report_.complain(line.line, *fault);
    return;
  }
  const GaugeRect placed = rect_of(module, *header, line.x, line.y, line.width, line.height);
  if (!placed.rect) {
    report_.complain(line.line, placed.fault);
    return;
  }
  // A second placement of one name in the window is NAME (gaugeNN); of a name
  // another window placed, NAME (WindowNN gaugeNN).
  const std::string number = numbered_key("gauge", line.number);
  const std::string in_window = line.gauge + " (" + numbered_key("Window", window_.number) + " " + number + ")";
  const bool here = std::any_of(placed_.begin(), placed_.end(), [&](const Placed& p) { return p.alias == line.gauge; });
  std::string alias = line.gauge;
  // If this window's gauge02 and gauge05 both show "Altimeter", the second becomes "Altimeter
  // (gauge05)". If the name was taken by another window, the window's number goes in as well.
  if (alias_taken(alias)) alias = here ? line.gauge + " (" + number + ")" : in_window;
  // The short form can be taken too, as when two lines give the same gaugeNN; the form with the
  // window's number then replaces it.
  if (alias_taken(alias)) alias = in_window;
  panel.place(line.gauge, alias);
  // The panel pointer is not owned here: the module set owns the panel, and modules_ keeps that
  // set alive as long as the layout.
  placed_.push_back(
      {.panel = &panel, .module = module, .alias = alias, .rect = *placed.rect, .units = placed.units, .line = line.line});
}

std::vector<WindowSummary> summarize_windows(const PanelConfig& config, const std::string& module_path) {
  std::vector<WindowSummary> all;
  for (const WindowListing& listing : config.windows) {
    WindowSummary w{.number = listing.number, .title = listing.title};
    try {
      // Each layout gets a module set of its own, so no window's aliases depend on those listed
      // before it. The file-wide notes are off, as they would repeat in every window's warnings.
      const PanelLayout layout(
          config, {.module_path = module_path, .window = listing.number, .lenient = true, .file_notes = false});
      const PanelWindow& window = layout.window();
      w.scale = layout.scale();
      w.size = layout.size();
      // Pixels divided by the scale carry the rounding: 33 units at 2.51 make 83 pixels, which
      // divide back to about 33.07. The file's own width and height therefore replace these where
      // it gives them.
      w.width_units = w.size.width / w.scale;
      w.height_units = w.size.height / w.scale;
      if (window.width) w.width_units = window.width;
      if (window.height) w.height_units = *window.height;
      w.background = window.background;
      w.gauges = window.gauges.size();
      // Falls short of gauges by the number of lines that were read but could not be placed.
      w.drawn = layout.placed().size();
      w.warnings = layout.warnings();
    } catch (const PanelConfigError& e) {
      // A window that fails is still listed, with its number, title and reason; its size and
      // counts stay zero. Other kinds of exception are not caught and end the whole summary.
      w.problem = e.what();
    }
    all.push_back(std::move(w));
  }
  return all;
}

}  // namespace zavran::panel
