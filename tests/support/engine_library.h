// Where the test binary finds the engine libraries.
#pragma once

#include <QString>

namespace velmorin::testing {

/// The stand-in engine (direct mixed port, forced failures): tests of the client's paths that
/// must not depend on real proxy servers open this one.
QString standInEnginePath();

/// The engine the client ships: libcore.so next to the executable.
QString shippedEnginePath();

}  // namespace velmorin::testing
