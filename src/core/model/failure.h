#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace velmorin {

class Translations;

/// A captured call stack in readable form (one frame a line). Empty where none was captured.
class StackTrace {
 public:
  StackTrace() = default;
  explicit StackTrace(QString text) : text_(std::move(text)) {}

  /// The stack of the calling thread, innermost frame first.
  static StackTrace current();

  const QString& toString() const { return text_; }
  bool isEmpty() const { return text_.isEmpty(); }
  friend bool operator==(const StackTrace&, const StackTrace&) = default;

 private:
  QString text_;
};

/// Any thrown object, kept so that it can be inspected (rethrown and caught by type) later.
class AnyError {
 public:
  AnyError() = default;
  explicit AnyError(std::exception_ptr e) : e_(std::move(e)) {}
  template <typename E>
  static AnyError of(E error) {
    return AnyError(std::make_exception_ptr(std::move(error)));
  }
  /// The exception currently being handled (inside a catch block).
  static AnyError current() { return AnyError(std::current_exception()); }

  const std::exception_ptr& pointer() const { return e_; }
  explicit operator bool() const { return static_cast<bool>(e_); }
  [[noreturn]] void rethrow() const { std::rethrow_exception(e_); }

  /// Readable text form: a failure's own text, an exception's what(), or a generic text.
  QString toString() const;

  /// The error as an object of type E when it is one (or derives from it), else nullptr.
  template <typename E>
  const E* as() const {
    if (!e_) return nullptr;
    try {
      std::rethrow_exception(e_);
    } catch (const E& e) {
      return &e;  // the exception object lives as long as the exception_ptr does
    } catch (...) {
    }
    return nullptr;
  }

  /// Identity: the same thrown object.
  friend bool operator==(const AnyError& a, const AnyError& b) { return a.e_ == b.e_; }

 private:
  std::exception_ptr e_;
};

/// The pair of translated texts that presents a failure: a short title and an optional detail.
struct FailurePair {
  QString type;
  std::optional<QString> message;
  friend bool operator==(const FailurePair&, const FailurePair&) = default;
};

/// The fields of the "unexpected" case of a failure union: what was thrown and where.
struct UnexpectedFailure {
  std::optional<AnyError> error;
  StackTrace stackTrace;
  friend bool operator==(const UnexpectedFailure&, const UnexpectedFailure&) = default;
};

/// Marker of failures that are an expected outcome (a service not running, an unknown address).
struct ExpectedFailure {};

/// Marker of expected failures of the engine and of measurements (an invalid configuration, a
/// missing privilege, an address that could not be measured).
struct ExpectedMeasuredFailure {};

/// Interface of every expected or unexpected failure of the features. Failure unions implement
/// it; they can also be thrown and are then recognised by the error presenter.
class Failure {
 public:
  virtual ~Failure() = default;
  /// Title and optional detail in the language of `t`.
  virtual FailurePair present(const Translations& t) const = 0;
  /// The unexpected case's fields when this failure is in its unexpected case, else nullptr.
  virtual const UnexpectedFailure* unexpected() const { return nullptr; }
  /// Readable text form, such as "ProxyFailure.unknownIp()".
  virtual QString toString() const = 0;
};

}  // namespace velmorin
