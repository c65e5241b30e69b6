#include "panel/render/scene.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "panel/core/formats/bmp.h"
#include "panel/core/load/module.h"

namespace zavran::render {
namespace {

namespace fs = std::filesystem;

// A background picture is at most bitmap_size_limit square at 32 bits a pixel,
// and its headers and palette a few kilobytes.
constexpr std::size_t background_file_limit =
    std::size_t{4} * panel::bitmap_size_limit * panel::bitmap_size_limit + (64u << 10);

std::string directory_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

panel::Picture read_background(const std::string& path) {
  std::string bytes;
  switch (panel::read_file_within(path, background_file_limit, bytes)) {
    case panel::FileRead::done:
      return panel::read_picture({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    case panel::FileRead::too_large: throw RenderError("is too large for a background picture");
    case panel::FileRead::unreadable: break;
  }
  throw RenderError("cannot be read");
}

// The entry called name in directory, its letter case aside, that is a
// regular file (or a folder), or nothing.
std::optional<std::string> find_entry(const std::string& directory, const std::string& name, bool folder) {
  const auto fits = [folder](const fs::path& p) {
    std::error_code unreadable;
    return folder ? fs::is_directory(p, unreadable) : fs::is_regular_file(p, unreadable);
  };
  std::error_code error;
  const fs::path exact = fs::path(directory) / name;
  if (fits(exact)) return exact.string();
  const std::string wanted = panel::folded(name);
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    if (panel::folded(it->path().filename().string()) == wanted && fits(it->path())) return it->path().string();
  return std::nullopt;
}

std::optional<std::string> find_folder(const std::string& directory, const std::string& name) {
  return find_entry(directory, name, true);
}

// What a message adds for a name that is a near miss.
std::string suggestion(const std::string& wanted, const std::vector<std::string>& names) {
  const std::string name = panel::nearest_name(wanted, names);
  return name.empty() ? "" : " (did you mean \"" + panel::shown_text(name) + "\"?)";
}

// The line's module as written: SUB\MODULE.
std::string written_module(const panel::GaugeLine& line) {
  std::string path;
  for (const std::string& folder : line.folders) path += folder + "\\";
  return path + line.module;
}

}  // namespace

PixelRect gauge_rect(int x, int y, double width, double height, double scale) {
  const auto edge = [scale](double units) { return static_cast<int>(std::lround(units * scale)); };
  const int left = edge(x), top = edge(y);
  return {
      .x = left, .y = top, .width = std::max(1, edge(x + width) - left), .height = std::max(1, edge(y + height) - top)};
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
  if (panel::folded(fs::path(command_module).filename().string()) == panel::folded(file)) {
    std::error_code error;
    if (fs::is_regular_file(command_module, error)) return command_module;
  }
  return find_below(panel_directory, folders, file);
}

// ---------------------------------------------------------------------------

PanelScene::PanelScene(const std::string& panel_path, const SceneOptions& options)
    : PanelScene(panel::read_panel_config(panel_path), options) {}

PanelScene::PanelScene(const panel::PanelConfig& config, const SceneOptions& options)
    : report_(config.source, options.lenient) {
  if (options.file_notes) panel::note_file(config, report_);
  window_ = panel::read_window(config, panel::window_index(config, options.window, report_), report_);
  const std::string directory = directory_of(config.source);
  load_background(directory);
  size_window(options);
  for (const panel::GaugeLine& line : window_.gauges) place(line, directory, options);
}

PanelScene::~PanelScene() = default;

void PanelScene::load_background(const std::string& panel_directory) {
  panel::PanelWindow& w = window_;
  if (w.background.empty()) return;
  const auto path = find_below(panel_directory, w.background_folders, w.background_name);
  try {
    if (!path)
      throw RenderError(w.background_folders.empty() ? "is not there beside the panel file"
                                                     : "is not there below the panel file's folder");
    backdrop_ = convert_picture(read_background(*path));
  } catch (const std::exception& e) {
    // "background NAME is not there", "background NAME: bit count 16, expected 8, 24 or 32"
    const bool picture = dynamic_cast<const panel::BitmapError*>(&e) != nullptr;
    const std::string what = "background " + panel::shown_text(w.background) + (picture ? ": " : " ") + e.what();
    w.background_refused = panel::Refusal{w.background_line, what};
    report_.complain(w.background_line, what);
  }
}

// The window's size in units and the scale: without size_mm the background's
// pixels are the units; without --scale a background is drawn pixel for pixel.
void PanelScene::size_window(const SceneOptions& options) {
  const panel::PanelWindow& w = window_;
  const double picture_width = backdrop_ ? cairo_image_surface_get_width(backdrop_.get()) : 0;
  const double picture_height = backdrop_ ? cairo_image_surface_get_height(backdrop_.get()) : 0;
  panel::check_size(w, backdrop_ != nullptr, report_);
  const double width = w.width ? w.width : picture_width;
  const double height = w.height ? *w.height : width * picture_height / picture_width;
  scale_ = options.scale ? *options.scale : backdrop_ ? picture_width / width : default_panel_scale;
  size_ = gauge_rect(0, 0, width, height, scale_);
  if (auto fault = oversize(size_.width, size_.height))
    report_.fatal(w.size_line, "the window would be " + *fault + "; ask for a smaller --scale");
}

// Why a line's module was not found, with the module files there are when one is near.
static std::string missing_module(const panel::GaugeLine& line, const std::string& panel_directory,
                                  const std::string& command_module) {
  const std::string name = panel::shown_text(written_module(line));
  std::string directory = panel_directory;
  for (const std::string& folder : line.folders) {
    const auto found = find_folder(directory, folder);
    if (!found) return "no module " + name + " (no folder " + panel::shown_text(folder) + " in " + directory + ")";
    directory = *found;
  }
  std::vector<std::string> modules;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end && modules.size() < 1000;
       it.increment(error))
    if (panel::folded(it->path().extension().string()) == ".gau") modules.push_back(it->path().stem().string());
  const std::string where = line.folders.empty() ? "beside the panel file" : "in " + directory;
  return "no module " + name + " (no " + panel::shown_text(line.module) + ".gau " + where + ", and " + command_module +
         " is another)" + suggestion(line.module, modules);
}

PanelScene::ModuleSlot& PanelScene::module_slot(const std::string& found) {
  // One file reached by two names is one module: loaded twice it would share
  // its records between two panels.
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(found, error);
  const std::string path = error ? found : canonical.string();
  for (auto& m : modules_)
    if (m->path == path) return *m;
  auto slot = std::make_unique<ModuleSlot>();
  slot->path = path;
  slot->panel = std::make_unique<panel::Panel>(path);
  slot->art = std::make_unique<ModuleArt>(slot->panel->module());
  modules_.push_back(std::move(slot));
  return *modules_.back();
}

void PanelScene::place(const panel::GaugeLine& line, const std::string& panel_directory, const SceneOptions& options) {
  const auto path = find_module(line.folders, line.module, panel_directory, options.module_path);
  if (!path) {
    report_.complain(line.line, missing_module(line, panel_directory, options.module_path));
    return;
  }
  ModuleSlot* slot = nullptr;
  try {
    slot = &module_slot(*path);
  } catch (const std::exception& e) {
    report_.complain(line.line, e.what());
    return;
  }
  const GAUGEHDR* header = slot->panel->module().find(line.gauge);
  if (!header) {
    std::vector<std::string> names;
    for (const GAUGEHDR* g : slot->panel->module().gauges()) names.emplace_back(g->gauge_name);
    report_.complain(line.line, "no gauge named \"" + panel::shown_text(line.gauge) + "\" in " + *path +
                                    suggestion(line.gauge, names));
    return;
  }
  if (auto fault = panel::check_gauge_bitmaps(slot->panel->module(), *header)) {
    report_.complain(line.line, *fault);
    return;
  }
  const double width = line.width ? *line.width : header->size_x_mm;
  if (width <= 0) {
    report_.complain(line.line, "\"" + panel::shown_text(line.gauge) + "\" has no default width: give one after x and y");
    return;
  }
  double height = 0;
  if (line.height) {
    height = *line.height;
  } else {
    const panel::Bitmap& face = slot->art->bitmap(static_cast<std::uint16_t>(header->elements_list[0]->resource_id));
    height = width * face.height / face.width;
  }
  const PixelRect rect = gauge_rect(line.x, line.y, width, height, scale_);
  if (auto fault = oversize(rect.width, rect.height)) {
    report_.complain(line.line, "\"" + panel::shown_text(line.gauge) + "\" would be " + *fault +
                                    "; ask for a smaller width or --scale");
    return;
  }
  std::string alias = line.gauge;
  for (const Placed& p : placed_)
    if (p.alias == alias) alias = line.gauge + " (" + panel::numbered_key("gauge", line.number) + ")";
  slot->panel->place(line.gauge, alias);
  placed_.push_back({.panel = slot->panel.get(), .art = slot->art.get(), .alias = alias, .rect = rect, .line = line.line});
}

std::vector<panel::Panel*> PanelScene::panels() {
  std::vector<panel::Panel*> all;
  for (auto& m : modules_) all.push_back(m->panel.get());
  return all;
}

void PanelScene::gather_views() {
  views_.clear();
  for (const Placed& p : placed_) {
    const panel::DisplayGauge* gauge = p.panel->find_display(p.alias);
    if (!gauge) continue;  // taken off the panel by a scenario
    views_.push_back(view_of(*p.art, *gauge, p.rect));
  }
  if (!painter_) {
    // The window's own colour where no background is drawn, as the simulator paints it.
    Backdrop backdrop{.picture = backdrop_.get()};
    if (!backdrop_ && window_.background_color) backdrop.colour = *window_.background_color;
    painter_ = std::make_unique<PanelPainter>(size_.width, size_.height, backdrop);
  }
}

cairo_surface_t* PanelScene::draw() {
  gather_views();
  return painter_->paint(views_);
}

cairo_surface_t* PanelScene::draw_whole() {
  gather_views();
  return painter_->paint_whole(views_);
}

std::vector<WindowSummary> summarize_windows(const panel::PanelConfig& config, const std::string& module_path) {
  std::vector<WindowSummary> all;
  for (const panel::WindowListing& listing : config.windows) {
    WindowSummary w{.number = listing.number, .title = listing.title};
    try {
      const PanelScene scene(
          config, {.module_path = module_path, .window = listing.number, .lenient = true, .file_notes = false});
      const panel::PanelWindow& window = scene.window();
      w.scale = scene.scale();
      w.size = {0, 0, scene.width(), scene.height()};
      w.width_units = scene.width() / scene.scale();
      w.height_units = scene.height() / scene.scale();
      if (window.width) w.width_units = window.width;
      if (window.height) w.height_units = *window.height;
      w.background = window.background;
      w.gauges = window.gauges.size();
      w.drawn = scene.placed().size();
      w.warnings = scene.warnings();
    } catch (const panel::PanelConfigError& e) {
      w.problem = e.what();
    }
    all.push_back(std::move(w));
  }
  return all;
}

}  // namespace zavran::render
