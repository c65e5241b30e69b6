// gaugepanel verify [--quiet]: checks a module as the host meets it and lints its
// records, one line per check after the module's version, and one summary line;
// --quiet prints only the checks that fail and the summary. Status 1 when any
// check fails.
#include <cstdio>

#include "panel/cli/commands.h"
#include "panel/core/formats/text.h"
#include "panel/core/load/loader.h"
#include "panel/core/run/panel.h"
#include "panel/core/verify/verify.h"

namespace zavran::cli {

namespace {

#ifdef _WIN32
constexpr panel::FileKind own_kind = panel::FileKind::windows_dll;
#else
constexpr panel::FileKind own_kind = panel::FileKind::linux_shared_object;
#endif

// A module built for the other platform cannot be loaded here, so it cannot be
// checked here either: the one line says which build's gaugepanel checks it.
void refuse_other_platform(const std::string& path, std::span<const std::uint8_t> bytes) {
  const auto kind = panel::file_kind(bytes);
  if (!kind || *kind == own_kind) return;
  if (*kind == panel::FileKind::windows_dll)
    throw UsageError(path + ": a Windows DLL; the Windows build's gaugepanel.exe verifies it (on Linux, under Wine)");
  throw UsageError(path + ": a Linux shared object; the Linux build's gaugepanel verifies it");
}

int verify(const Invocation& in, bool quiet) {
  if (auto fault = panel::input_file_fault(in.module_path, "gauge module"))
    throw UsageError(in.module_path + ": " + *fault);
  std::string bytes;
  const auto unreadable = panel::read_module_bytes(in.module_path, bytes);
  refuse_other_platform(in.module_path, panel::file_bytes(bytes));

  // The file's headers are read before the system's loader is given it; a
  // damaged file goes no further than the check that finds it.
  const panel::HeadersRead headers =
      unreadable ? panel::HeadersRead{.fault = *unreadable} : panel::read_file_headers(panel::file_bytes(bytes));
  std::vector<panel::CheckResult> results = panel::check_file(headers);
  if (headers.headers && !panel::checksum_fault(*headers.headers)) {
    std::unique_ptr<panel::Panel> panel;
    try {
      panel = std::make_unique<panel::Panel>(in.module_path);
    } catch (const panel::LoadError& e) {
      // A file that is there but is no gauge module fails the check that follows.
      results.push_back({.subject = "module", .check = "loads as a gauge module", .faults = {e.what()}});
    }
    if (panel)
      for (panel::CheckResult& r : panel::verify_module(panel->module())) results.push_back(std::move(r));
    const panel::VersionRead version = panel::read_version_record(in.module_path);
    if (version.supported) results.push_back(panel::check_version_record(version));
  }

  // The version first, with why it is unknown; the quiet summary names it alone:
  // why is the version record's check, among those that fail.
  if (!quiet) std::printf("verify: %s\n", panel::escaped(module_version_text(in.module_path)).c_str());
  std::size_t failed = 0;
  for (const panel::CheckResult& r : results) {
    if (!quiet || !r.passed()) std::printf("%s\n", panel::escaped(panel::check_line(r)).c_str());
    failed += !r.passed();
  }
  const std::string summary = quiet ? panel::escaped(module_version_text(in.module_path, false)) + ": " : "";
  if (failed) std::printf("verify: %s%zu of %zu checks failed\n", summary.c_str(), failed, results.size());
  else std::printf("verify: %sall %zu checks passed\n", summary.c_str(), results.size());
  return failed ? 1 : 0;
}

}  // namespace

Run define_verify(CLI::App& sub, CommandHelp& help) {
  auto quiet = std::make_shared<bool>(false);
  sub.add_flag("--quiet,-q", *quiet, "print only the checks that fail, and one line with the version and the count")
      ->group(output_group);
  help.examples = {
      {"gaugepanel verify", "the module beside gaugepanel: its version, then one line a check"},
      {"gaugepanel verify --module ZAVRAN.gau --quiet",
       "a copy of the module before it is installed: only what fails, and the summary"},
  };
  help.statuses = {
      {"0", "every check passed"},
      {"1", "a check failed: its line says what is wrong"},
      {"2", "a wrong command line, a missing file, or the other platform's module: one line on standard error"},
  };
  return [quiet](const Invocation& in) { return verify(in, *quiet); };
}

}  // namespace zavran::cli
