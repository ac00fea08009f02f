#include "features/connection/data/connection_platform_source.h"

namespace velmorin {

QCoro::Task<bool> ConnectionPlatformSourceImpl::checkPrivilege() {
  try {
    co_return queryPrivilege();
  } catch (...) {
    logger().warning(QStringLiteral("error checking privilege"), AnyError::current());
  }
  co_return true;
}

}  // namespace velmorin
