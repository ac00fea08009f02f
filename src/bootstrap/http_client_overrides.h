#pragma once

#include "core/state/provider.h"

#include <vector>

namespace velmorin {

/// What the running client gives the shared HTTP client: the user agent of the application
/// information (loaded by start-up before any request) and the mixed port of the engine options,
/// so that a request made while connected goes through the engine.
std::vector<Override> httpClientOverrides();

}  // namespace velmorin
