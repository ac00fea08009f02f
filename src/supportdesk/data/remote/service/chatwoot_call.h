#pragma once

#include "core/http_client/http_client_error.h"
#include "supportdesk/data/remote/chatwoot_client_exception.h"
#include "supportdesk/data/remote/service/chatwoot_http_client.h"

#include <QCoroTask>

#include <functional>

namespace velmorin::supportdesk {

/// chatwootCall's coroutine (below).
template <typename T>
QCoro::Task<T> chatwootCallReading(ChatwootHttpClient& http, ChatwootHttpRequest request,
                                   ChatwootClientExceptionType type,
                                   std::function<T(const QByteArray&)> read) {
  auto sending = http.send(std::move(request));
  std::optional<ChatwootHttpResponse> response;
  std::optional<HttpClientError> failure;
  try {
    ChatwootHttpResponse r = co_await sending;
    response = std::move(r);
  } catch (const HttpClientError& e) {
    failure = e;
  }
  if (failure) throw ChatwootClientException(failure->message(), type, failure->statusCode());
  co_return read(response->body);
}

/// The result rule of every help-desk call: a 2xx answer's body is read by `read`; an error of
/// the HTTP client (a bad status, no connection, a rejected request) fails the call as
/// ChatwootClientException of `type`, with the error's message as cause and its status; any
/// other failure (an answer of the wrong shape) passes up unchanged.
template <typename Read>
auto chatwootCall(ChatwootHttpClient& http, ChatwootHttpRequest request,
                  ChatwootClientExceptionType type, Read read)
    -> QCoro::Task<decltype(read(QByteArray()))> {
  // The coroutine takes `read` as a std::function: a lambda's type in its frame would be a field
  // without linkage, which GCC warns about (-Wsubobject-linkage).
  using T = decltype(read(QByteArray()));
  return chatwootCallReading<T>(http, std::move(request), type,
                                std::function<T(const QByteArray&)>(std::move(read)));
}

}  // namespace velmorin::supportdesk
