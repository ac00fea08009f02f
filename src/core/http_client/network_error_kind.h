#pragma once

#include "core/http_client/http_client_error.h"

#include <QNetworkReply>

namespace velmorin {

/// The kind of HTTP client error that a failed network reply stands for.
///
/// Only what the reply itself says is known here: Qt 6.4 ends a request whose transfer time-out
/// (QNetworkRequest::setTransferTimeout) expires with OperationCanceledError, exactly like an
/// abort, so the client that sets time-outs reports them itself (as connectionTimeout,
/// sendTimeout or receiveTimeout) instead of asking this function.
HttpErrorKind httpErrorKindOf(QNetworkReply::NetworkError error);

}  // namespace velmorin
