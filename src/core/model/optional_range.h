#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <stdexcept>

namespace velmorin {

/// A text that does not read as a range ("1-2-3", "10-", "a").
class OptionalRangeFormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// Two optional bounds, as used by the TLS-trick and noise options. Stored and exchanged as
/// its text form: the present bounds joined by "-" ("10-30", "5", "" for the empty range).
struct OptionalRange {
  std::optional<int> min;
  std::optional<int> max;

  bool isEmpty() const { return !min && !max; }
  /// The text form. A range with only `max` formats as that single number.
  QString format() const;

  /// Reads the text form. Throws OptionalRangeFormatError for a part that is not a decimal
  /// integer and for more than two parts (message "Invalid range: " + text). The empty text is
  /// the empty range only with `allowEmpty`. No check that min <= max is made.
  static OptionalRange parse(const QString& text, bool allowEmpty = false);

  friend bool operator==(const OptionalRange&, const OptionalRange&) = default;
};

/// What the options record writes for a range field: its text form.
inline QString optionalRangeToJson(const OptionalRange& range) { return range.format(); }

size_t qHash(const OptionalRange& range, size_t seed = 0) noexcept;

}  // namespace velmorin

template <>
struct std::hash<velmorin::OptionalRange> {
  size_t operator()(const velmorin::OptionalRange& range) const noexcept {
    return velmorin::qHash(range);
  }
};
