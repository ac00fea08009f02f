#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QStringList>

namespace velmorin {

/// A dotted option key as a path into the options JSON: "mux.max-streams" names the member
/// "max-streams" of the object "mux". Its query form is $["mux"]["max-streams"]; a path matches
/// at most once.
class JsonKeyPath {
 public:
  explicit JsonKeyPath(const QString& key);

  /// The path query: "$" followed by each segment quoted inside square brackets.
  QString query() const;
  /// The matched value, or nullptr when a segment is missing or not inside an object.
  const nlohmann::ordered_json* find(const nlohmann::ordered_json& root) const;
  /// Removes the matched member; false when nothing matched.
  bool remove(nlohmann::ordered_json& root) const;

 private:
  nlohmann::ordered_json* parentOf(nlohmann::ordered_json& root) const;

  QStringList segments_;
};

}  // namespace velmorin
