#pragma once

#include <QString>
#include <Qt>

#include <optional>

namespace velmorin {

/// Estimated reading direction of a text: right-to-left when more than 40 % of its words that
/// hold a strong directional character start right-to-left, otherwise left-to-right.
Qt::LayoutDirection textDirection(const QString& text);

/// Direction of an input field's text: none while it is empty, otherwise textDirection().
std::optional<Qt::LayoutDirection> fieldTextDirection(const QString& text);

}  // namespace velmorin
