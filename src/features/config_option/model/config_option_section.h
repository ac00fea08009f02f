#pragma once

#include <QString>

#include <optional>

namespace velmorin {

/// A part of the engine options page that a link can open the page at
/// ("/config-options?section=warp").
enum class ConfigOptionSection { warp, fragment };

/// "warp" or "fragment".
QString name(ConfigOptionSection section);
/// "ConfigOptionSection.warp" ...
QString toString(ConfigOptionSection section);
/// The view key of the section: the object name of the view that marks it on the page.
QString viewKey(ConfigOptionSection section);
/// The section of a route's "section" parameter (exact name); nothing for anything else.
std::optional<ConfigOptionSection> configOptionSectionFromName(const QString& name);

}  // namespace velmorin
