#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace velmorin {

class ProviderContainer;

/// One engine option as the clipboard export and import see it: its export key (dotted for a
/// member of a nested object of the options JSON) and the operations on its entry.
struct ConfigOptionPreference {
  QString key;
  /// Stores a JSON value as the entry's stored form. Throws at once when the value is of the
  /// wrong JSON kind; the task fails when the stored form maps to no value; a value the entry's
  /// validator refuses is left out (the entry logs it).
  std::function<QCoro::Task<>(ProviderContainer&, const nlohmann::ordered_json&)> updateRaw;
  /// Removes the stored value; the entry falls back to its default.
  std::function<QCoro::Task<>(ProviderContainer&)> reset;
};

// ConfigOptions::preferences() lists the 48 exported options in export order (every entry of
// ConfigOptions except "enable-clash-api", "enable-fake-dns" and "independent-dns-cache");
// ConfigOptions::privatePreferencesKeys() the nine keys an anonymous export leaves out: "rules"
// and the four account values of "warp" and of "warp2".

}  // namespace velmorin
