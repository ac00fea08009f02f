#pragma once

#include <QList>

#include <variant>

namespace velmorin {

/// Builders of view lists with a fixed gap between neighbours.
struct SpacedWidgets {
  /// The height, in logical pixels, of the empty box between two views.
  static constexpr int kGap = 2;

  /// An empty box kGap high.
  struct Gap {
    int height = kGap;
    friend bool operator==(const Gap&, const Gap&) = default;
  };
  template <typename View>
  using Entry = std::variant<View, Gap>;

  /// The views in the same order with a Gap between each two neighbours (none before the first
  /// or after the last): n views give 2n - 1 entries, no views none.
  template <typename View>
  static QList<Entry<View>> spaceBy(const QList<View>& views) {
    QList<Entry<View>> out;
    out.reserve(views.isEmpty() ? 0 : views.size() * 2 - 1);
    for (qsizetype i = 0; i < views.size(); ++i) {
      if (i > 0) out.append(Gap{});
      out.append(views[i]);
    }
    return out;
  }
};

}  // namespace velmorin
