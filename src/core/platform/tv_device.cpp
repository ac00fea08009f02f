#include "core/platform/tv_device.h"

namespace velmorin {

QCoro::Task<bool> detectTvDevice() { co_return false; }

}  // namespace velmorin
