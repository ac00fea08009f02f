#pragma once

#include "core/model/region.h"

#include <QCoroTask>

namespace velmorin {

class ProviderContainer;

/// Makes `region` the engine option "region", then resets "direct-dns-address" so that the
/// default of the new region applies (a chosen resolver of the old region would be wrong there).
/// Needs the loaded preference store; a refused write is logged by the option.
QCoro::Task<> changeRegion(ProviderContainer& container, Region region);

}  // namespace velmorin
