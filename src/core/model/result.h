#pragma once

#include <utility>
#include <variant>

namespace velmorin {

/// The value of an operation that has nothing useful to return.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

template <typename F>
struct Left {
  F value;
};
template <typename F>
Left(F) -> Left<F>;

template <typename R>
struct Right {
  R value;
};
template <typename R>
Right(R) -> Right<R>;

/// Either a failure (left) or a successful value (right). Repositories return it instead of
/// throwing across layers.
template <typename F, typename R>
class Result {
 public:
  using FailureType = F;
  using ValueType = R;

  template <typename T>
  Result(Left<T> l)
      : v_(std::in_place_index<0>, std::move(l.value)) {}  // NOLINT: implicit by design
  template <typename T>
  Result(Right<T> r)
      : v_(std::in_place_index<1>, std::move(r.value)) {}  // NOLINT: implicit by design

  static Result failure(F f) { return Result(Left<F>{std::move(f)}); }
  static Result success(R r) { return Result(Right<R>{std::move(r)}); }

  bool isLeft() const { return v_.index() == 0; }
  bool isRight() const { return v_.index() == 1; }

  const F& left() const& { return std::get<0>(v_); }
  F&& left() && { return std::get<0>(std::move(v_)); }
  const R& right() const& { return std::get<1>(v_); }
  R&& right() && { return std::get<1>(std::move(v_)); }

  /// Calls onLeft with the failure or onRight with the value and returns what it returns.
  template <typename OnLeft, typename OnRight>
  auto fold(OnLeft&& onLeft, OnRight&& onRight) const {
    return isLeft() ? onLeft(left()) : onRight(right());
  }

  /// Maps the successful value, keeping a failure as it is.
  template <typename Fn>
  auto map(Fn&& fn) const -> Result<F, decltype(fn(std::declval<const R&>()))> {
    using R2 = decltype(fn(std::declval<const R&>()));
    if (isLeft()) return Result<F, R2>(Left<F>{left()});
    return Result<F, R2>(Right<R2>{fn(right())});
  }

  R getOrElse(R fallback) const { return isRight() ? right() : std::move(fallback); }

  friend bool operator==(const Result& a, const Result& b) { return a.v_ == b.v_; }

 private:
  std::variant<F, R> v_;
};

}  // namespace velmorin
