// Reading helpers for the engine's JSON messages (only for .cpp files of this folder).
#pragma once

#include "core/utils/json_nesting.h"
#include "singbox/model/singbox_format_error.h"

#include <nlohmann/json.hpp>

#include <QString>

namespace velmorin::singbox_json {

using Json = nlohmann::ordered_json;

inline const Json& required(const Json& object, const char* key) {
  if (!object.is_object()) throw SingboxFormatError("expected a JSON object");
  const auto it = object.find(key);
  if (it == object.end()) throw SingboxFormatError(std::string("missing key \"") + key + "\"");
  return *it;
}

inline QString text(const Json& object, const char* key) {
  const Json& value = required(object, key);
  if (!value.is_string()) throw SingboxFormatError(std::string("\"") + key + "\" is not a text");
  return QString::fromStdString(value.get<std::string>());
}

inline qint64 integer(const Json& object, const char* key) {
  const Json& value = required(object, key);
  if (!value.is_number_integer()) {
    throw SingboxFormatError(std::string("\"") + key + "\" is not an integer");
  }
  return value.get<qint64>();
}

inline Json parse(const QString& text) {
  const std::string utf8 = text.toStdString();
  if (!jsonNestingWithin(utf8)) throw SingboxFormatError("the message nests too deep");
  try {
    return Json::parse(utf8);
  } catch (const nlohmann::json::exception& e) {
    throw SingboxFormatError(e.what());
  }
}

}  // namespace velmorin::singbox_json
