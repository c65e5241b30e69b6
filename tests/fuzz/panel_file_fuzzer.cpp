// Panel files with their backgrounds: the input is a panel file, and after a
// line "====panel.bmp====" the bytes of a background. The file is written to a
// folder of its own with the background as panel.bmp beside it and as
// Sub/panel.bmp in a folder below, and read as `render --panel` and `windows`
// read it: indexed, its file notes taken, then its first and its last window
// built into a scene on the real module (leniently, then strictly) and the
// lenient scene drawn when it is of a drawable size. Whatever is wrong is
// refused with one line; a lenient scene keeps at most its bounded warnings.
#include <cstdint>
#include <string>
#include <string_view>

#include "panel/core/files/panel_config.h"
#include "panel/render/scene.h"
#include "tests/support/fuzz_support.h"

using namespace zavran;

namespace {

constexpr std::string_view background_mark = "\n====panel.bmp====\n";
// Frames beyond this many pixels are built but not drawn: drawing them only
// takes time.
constexpr long long drawn_pixel_limit = 1 << 20;

void build(const panel::PanelConfig& config, int window, bool lenient) {
  render::SceneOptions options;
  options.module_path = fuzzing::module_path();
  options.window = window;
  options.lenient = lenient;
  try {
    render::PanelScene scene(config, options);
    const auto warnings = scene.warnings();
    fuzzing::require(warnings.size() <= panel::warning_limit + 1, "warnings bounded");
    for (const std::string& w : warnings) fuzzing::check_message(w, "warning");
    if (lenient && static_cast<long long>(scene.width()) * scene.height() <= drawn_pixel_limit) scene.draw();
  } catch (const panel::PanelConfigError& e) {
    fuzzing::check_message(e.what(), "panel file");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::BuiltModule::get().restore();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t mark = input.find(background_mark);
  const auto& folder = fuzzing::scratch_folder();
  const auto panel_file = folder / "panel.cfg";
  std::filesystem::create_directories(folder / "Sub");
  fuzzing::write_file(panel_file, input.substr(0, mark));
  for (const auto& background : {folder / "panel.bmp", folder / "Sub" / "panel.bmp"}) {
    if (mark == std::string_view::npos) {
      std::filesystem::remove(background);
    } else {
      fuzzing::write_file(background, input.substr(mark + background_mark.size()));
    }
  }

  panel::PanelConfig config;
  try {
    config = panel::read_panel_config(panel_file.string());
  } catch (const panel::PanelConfigError& e) {
    fuzzing::check_message(e.what(), "panel file");
    return 0;
  }
  panel::PanelReport notes(config.source, true);
  panel::note_file(config, notes);
  for (const std::string& n : notes.warnings()) fuzzing::check_message(n, "note");
  if (config.windows.empty()) {
    fuzzing::check_message(panel::no_windows(config), "no windows");
    build(config, 0, false);
    return 0;
  }
  for (bool lenient : {true, false}) {
    build(config, config.windows.front().number, lenient);
    if (config.windows.size() > 1) build(config, config.windows.back().number, lenient);
  }
  return 0;
}
