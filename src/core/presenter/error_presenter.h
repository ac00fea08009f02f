#pragma once

#include "core/model/failure.h"

namespace velmorin {

class Translations;

/// Turns any error into the pair of texts that views show. Never throws; the title is never
/// empty. The first matching rule wins:
///  1. a failure in its unexpected case that carries an error: that error, followed to any depth;
///  2. any other failure: its own present();
///  3. an error of the HTTP client: HttpErrorPresenter::present();
///  4. anything else: "Unexpected Error" with the error's text form as detail.
class ErrorPresenter {
 public:
  static FailurePair errorToPair(const Translations& t, const AnyError& error) noexcept;
  static FailurePair errorToPair(const Translations& t, const Failure& failure) noexcept;

  /// Only the title of errorToPair(), for one-line placeholders and toasts.
  static QString presentShortError(const Translations& t, const AnyError& error) noexcept;
  static QString presentShortError(const Translations& t, const Failure& failure) noexcept;
};

}  // namespace velmorin
