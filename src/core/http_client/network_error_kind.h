#pragma once

#include "core/http_client/http_client_error.h"

#include <QNetworkReply>

namespace velmorin {

/// The kind of HTTP client error that a failed network reply stands for.
///
/// Only what the reply itself says is known here: a request that the client aborts on its own
/// timer arrives as OperationCanceledError, so the client reports its send and receive
/// time-outs itself.
HttpErrorKind httpErrorKindOf(QNetworkReply::NetworkError error);

}  // namespace velmorin
