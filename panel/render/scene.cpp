#include "panel/render/scene.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "panel/core/bmp.h"
#include "panel/core/records.h"
#include "panel/core/module.h"

namespace zavran::render {
namespace {

namespace fs = std::filesystem;

// A background picture is at most bitmap_size_limit square at 8 bits a pixel.
constexpr std::size_t background_file_limit = 20u << 20;

std::string directory_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

panel::Bitmap read_background(const std::string& path) {
  std::string bytes;
  switch (panel::read_file_within(path, background_file_limit, bytes)) {
    case panel::FileRead::done:
      return panel::read_bitmap({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    case panel::FileRead::too_large:
      throw RenderError("is too large for a background picture");
    case panel::FileRead::unreadable:
      break;
  }
  throw RenderError("cannot be read");
}

}  // namespace

PixelRect gauge_rect(int x, int y, double width, double height, double scale) {
  const auto edge = [scale](double units) { return static_cast<int>(std::lround(units * scale)); };
  const int left = edge(x), top = edge(y);
  return {.x = left,
          .y = top,
          .width = std::max(1, edge(x + width) - left),
          .height = std::max(1, edge(y + height) - top)};
}

std::optional<std::string> find_beside(const std::string& directory, const std::string& name) {
  std::error_code error;
  const fs::path exact = fs::path(directory) / name;
  if (fs::is_regular_file(exact, error)) return exact.string();
  const std::string wanted = panel::folded(name);
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    if (panel::folded(it->path().filename().string()) == wanted && it->is_regular_file(error)) return it->path().string();
  return std::nullopt;
}

std::optional<std::string> find_module(const std::string& name, const std::string& panel_directory,
                                       const std::string& command_module) {
  const std::string file = name + ".gau";
  if (panel::folded(fs::path(command_module).filename().string()) == panel::folded(file)) {
    std::error_code error;
    if (fs::is_regular_file(command_module, error)) return command_module;
  }
  return find_beside(panel_directory, file);
}

// ---------------------------------------------------------------------------

PanelScene::PanelScene(const std::string& panel_path, const SceneOptions& options)
    : config_(panel::read_panel_config(panel_path, options.lenient)), lenient_(options.lenient) {
  const std::string directory = directory_of(panel_path);
  const auto found = std::find_if(config_.windows.begin(), config_.windows.end(),
                                  [&](const panel::PanelWindow& w) { return w.number == options.window; });
  if (found == config_.windows.end())
    fatal(0, "no " + panel::numbered_key("Window", options.window) + " (the file has Window00 to " +
                 panel::numbered_key("Window", config_.windows.back().number) + ")");
  window_index_ = static_cast<std::size_t>(found - config_.windows.begin());
  const panel::PanelWindow& w = window();

  if (!w.background.empty()) {
    const auto path = find_beside(directory, w.background);
    try {
      if (!path) throw RenderError("is not there beside the panel file");
      backdrop_ = convert_bitmap(read_background(*path), false);
    } catch (const std::exception& e) {
      complain(w.background_line, "background " + panel::shown_text(w.background) + " " + e.what());
    }
  }
  double height = 0;
  if (w.height) {
    height = *w.height;
  } else if (backdrop_) {
    height = w.width * static_cast<double>(cairo_image_surface_get_height(backdrop_.get())) /
             cairo_image_surface_get_width(backdrop_.get());
  } else {
    fatal(w.size_line, "size_mm gives no height and the window has no background to take it from");
  }
  const PixelRect size = gauge_rect(0, 0, w.width, height, options.scale);
  if (auto fault = oversize(size.width, size.height))
    fatal(w.size_line, "the window would be " + *fault + "; ask for a smaller --scale");
  painter_ = std::make_unique<PanelPainter>(size.width, size.height, Backdrop{.picture = backdrop_.get()});

  for (const panel::GaugeLine& line : w.gauges) place(line, directory, options);
}

PanelScene::~PanelScene() = default;

void PanelScene::complain(int line, const std::string& what) {
  const std::string message = config_.source + ":" + std::to_string(line) + ": " + what;
  if (!lenient_) throw panel::PanelConfigError(message);
  config_.warnings.push_back(message);
}

void PanelScene::fatal(int line, const std::string& what) {
  throw panel::PanelConfigError(config_.source + (line ? ":" + std::to_string(line) : std::string()) + ": " + what);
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

void PanelScene::place(const panel::GaugeLine& line, const std::string& panel_directory,
                       const SceneOptions& options) {
  const auto path = find_module(line.module, panel_directory, options.module_path);
  if (!path) {
    const std::string name = panel::shown_text(line.module);
    complain(line.line, "no module " + name + " (no " + name + ".gau beside the panel file, and " +
                            options.module_path + " is another)");
    return;
  }
  ModuleSlot* slot = nullptr;
  try {
    slot = &module_slot(*path);
  } catch (const std::exception& e) {
    complain(line.line, e.what());
    return;
  }
  const GAUGEHDR* header = slot->panel->module().find(line.gauge);
  if (!header) {
    complain(line.line, "no gauge named \"" + panel::shown_text(line.gauge) + "\" in " + *path);
    return;
  }
  if (auto fault = panel::check_gauge_bitmaps(slot->panel->module(), *header)) {
    complain(line.line, *fault);
    return;
  }
  const double width = line.width ? *line.width : header->size_x_mm;
  if (width <= 0) {
    complain(line.line, "\"" + panel::shown_text(line.gauge) + "\" has no default width: give one after x and y");
    return;
  }
  double height = 0;
  if (line.height) {
    height = *line.height;
  } else {
    const panel::Bitmap& face = slot->art->bitmap(static_cast<std::uint16_t>(header->elements_list[0]->resource_id));
    height = width * face.height / face.width;
  }
  const PixelRect rect = gauge_rect(line.x, line.y, width, height, options.scale);
  if (auto fault = oversize(rect.width, rect.height)) {
    complain(line.line, "\"" + panel::shown_text(line.gauge) + "\" would be " + *fault +
                            "; ask for a smaller width or --scale");
    return;
  }
  std::string alias = line.gauge;
  for (const Placed& p : placed_)
    if (p.alias == alias) alias = line.gauge + " (" + panel::numbered_key("gauge", line.number) + ")";
  slot->panel->place(line.gauge, alias);
  placed_.push_back({.panel = slot->panel.get(),
                     .art = slot->art.get(),
                     .alias = alias,
                     .rect = rect,
                     .line = line.line});
}

std::vector<panel::Panel*> PanelScene::panels() {
  std::vector<panel::Panel*> all;
  for (auto& m : modules_) all.push_back(m->panel.get());
  return all;
}

cairo_surface_t* PanelScene::draw() {
  views_.clear();
  for (const Placed& p : placed_) {
    const panel::DisplayGauge* gauge = nullptr;
    try {
      gauge = &p.panel->display(p.alias);
    } catch (const panel::PanelError&) {
      continue;  // taken off the panel by a scenario
    }
    views_.push_back(view_of(*p.art, *gauge, p.rect));
  }
  return painter_->paint(views_);
}

}  // namespace zavran::render
