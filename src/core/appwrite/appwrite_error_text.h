#pragma once

// The one text the account screens show for a failed backend or network operation.

#include "core/model/failure.h"

#include <QString>

namespace velmorin {

class Translations;

/// A text of the "errors" namespace for `error` (backend answers by type, then by status;
/// transport failures and texts that look like network problems as the secure-connection text).
QString appwriteErrorText(const AnyError& error, const Translations& t);

/// Whether an error text looks like a network problem.
bool looksLikeNetworkProblem(const QString& text);

}  // namespace velmorin
