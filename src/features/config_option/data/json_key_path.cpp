#include "features/config_option/data/json_key_path.h"

#include <nlohmann/json.hpp>

namespace velmorin {

JsonKeyPath::JsonKeyPath(const QString& key) : segments_(key.split(QLatin1Char('.'))) {}

QString JsonKeyPath::query() const {
  QString text = QStringLiteral("$");
  for (const QString& segment : segments_) text += QStringLiteral("[\"%1\"]").arg(segment);
  return text;
}

nlohmann::ordered_json* JsonKeyPath::parentOf(nlohmann::ordered_json& root) const {
  nlohmann::ordered_json* node = &root;
  for (qsizetype i = 0; i + 1 < segments_.size(); ++i) {
    if (!node->is_object()) return nullptr;
    const auto it = node->find(segments_[i].toStdString());
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node->is_object() ? node : nullptr;
}

const nlohmann::ordered_json* JsonKeyPath::find(const nlohmann::ordered_json& root) const {
  auto* parent = parentOf(const_cast<nlohmann::ordered_json&>(root));
  if (!parent) return nullptr;
  const auto it = parent->find(segments_.last().toStdString());
  return it == parent->end() ? nullptr : &*it;
}

bool JsonKeyPath::remove(nlohmann::ordered_json& root) const {
  auto* parent = parentOf(root);
  return parent && parent->erase(segments_.last().toStdString()) > 0;
}

}  // namespace velmorin
