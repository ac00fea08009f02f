#pragma once

#include "core/model/failure.h"

namespace velmorin {

class HttpClientError;
class Translations;

/// Presents an error of the HTTP client by its kind.
class HttpErrorPresenter {
 public:
  /// Time-outs give "Connection Timeout" without detail; every other kind gives its title with
  /// the error's message as detail.
  static FailurePair present(const HttpClientError& error, const Translations& t);
};

}  // namespace velmorin
