// A native module is a shared object: it carries no version record.
#include "panel/core/load/version_record.h"

namespace zavran::panel {

VersionRead read_version_record(const std::string&) { return {}; }

}  // namespace zavran::panel
