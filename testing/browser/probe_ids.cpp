/*
 * Builds the probe's record path as calls.log under RootDir("probe").
 */
#include "testing/browser/probe_ids.h"

#include "platform/base/base.h"

namespace browser_testing {

std::filesystem::path ProbeRecordPath() { return platform::RootDir("probe") / "calls.log"; }

}  // namespace browser_testing
