// gaugepanel verify: checks a module as the host meets it and lints its records,
// one line per check; status 1 when any check fails.
#include <cstdio>
#include <filesystem>

#include "panel/cli/commands.h"
#include "panel/core/panel.h"
#include "panel/core/verify.h"

namespace zavran::cli {

namespace {

int verify(const Invocation& in) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(in.module_path, ec)) throw UsageError(in.module_path + ": no such module file");

  std::vector<panel::CheckResult> results;
  std::unique_ptr<panel::Panel> panel;
  try {
    panel = std::make_unique<panel::Panel>(in.module_path);
  } catch (const panel::LoadError& e) {
    // A file that is there but is no gauge module fails the first check.
    results.push_back({.subject = "module", .check = "loads as a gauge module", .faults = {e.what()}});
  }
  if (panel) results = panel::verify_module(panel->module());

  const panel::VersionRead version = panel::read_version_record(in.module_path);
  if (version.supported) results.push_back(panel::check_version_record(version));

  std::size_t failed = 0;
  for (const panel::CheckResult& r : results) {
    std::printf("%s\n", panel::check_line(r).c_str());
    failed += !r.passed();
  }
  if (failed)
    std::printf("verify: %zu of %zu checks failed\n", failed, results.size());
  else
    std::printf("verify: all %zu checks passed\n", results.size());
  return failed ? 1 : 0;
}

}  // namespace

Run define_verify(CLI::App&) { return verify; }

}  // namespace zavran::cli
