/*
 * Renders a mutation's state as text; the error and stack trace are read only for a failure.
 */
#include "core/model/async_mutation.h"

namespace velmorin {

QString AsyncMutation::toString() const {
  switch (kind_) {
    case Kind::idle:
      return QStringLiteral("AsyncMutation.idle()");
    case Kind::inProgress:
      return QStringLiteral("AsyncMutation.inProgress()");
    case Kind::success:
      return QStringLiteral("AsyncMutation.success()");
    // Leaves the switch because its text is assembled from fail_ below.
    case Kind::fail:
      break;
  }
  return QStringLiteral("AsyncMutation.fail(error: ") + fail_.error.toString() +
         QStringLiteral(", stackTrace: ") + fail_.stackTrace.toString() + QStringLiteral(")");
}

}  // namespace velmorin
