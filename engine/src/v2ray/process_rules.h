// Route rules that name programs ("process_name": file names, "process_path": full paths of
// executables), in the core's form: an attribute rule over the attributes the Go part gives each
// connection of the mixed port and the TUN device (":process-name", ":process-path").
#pragma once

#include "box_log.h"
#include "config.h"

#include <string>

namespace velmorin_engine {

/// Adds to `out` (a rule in the core's form) the condition on the programs named by file name
/// (`names`) or path (`paths`), both arrays of texts, negated when `invert`. Answers false when
/// the rule must be left out (an inverted rule that names no program; logged). Without names and
/// paths a rule that is not inverted stays as it is.
bool processCondition(const Json& names, const Json& paths, bool invert, Json& out, BoxLog& log);

}  // namespace velmorin_engine
