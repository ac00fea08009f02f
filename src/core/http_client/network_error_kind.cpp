#include "core/http_client/network_error_kind.h"

namespace velmorin {

HttpErrorKind httpErrorKindOf(QNetworkReply::NetworkError error) {
  using E = QNetworkReply::NetworkError;
  switch (error) {
    case E::TimeoutError:
    case E::ProxyTimeoutError:
      return HttpErrorKind::connectionTimeout;

    case E::SslHandshakeFailedError:
      return HttpErrorKind::badCertificate;

    case E::OperationCanceledError:
      return HttpErrorKind::cancel;

    // The peer could not be reached or dropped the connection.
    case E::ConnectionRefusedError:
    case E::RemoteHostClosedError:
    case E::HostNotFoundError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
    case E::UnknownNetworkError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
      return HttpErrorKind::connectionError;

    // The server answered with an error status.
    case E::ContentAccessDenied:
    case E::ContentOperationNotPermittedError:
    case E::ContentNotFoundError:
    case E::AuthenticationRequiredError:
    case E::ContentReSendError:
    case E::ContentConflictError:
    case E::ContentGoneError:
    case E::UnknownContentError:
    case E::InternalServerError:
    case E::OperationNotImplementedError:
    case E::ServiceUnavailableError:
    case E::UnknownServerError:
      return HttpErrorKind::badResponse;

    case E::NoError:
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError:
    case E::ProtocolFailure:
      break;
  }
  return HttpErrorKind::unknown;
}

}  // namespace velmorin
