#pragma once

// Compact JSON written straight to text, members in the order they are written: the outbounds and
// configurations the engine reads, without building a document first.

#include <QStringView>

#include <string>
#include <string_view>

namespace velmorin {

class JsonText {
 public:
  explicit JsonText(size_t capacity = 256) { out_.reserve(capacity); }

  JsonText& beginObject() { return open('{'); }
  JsonText& endObject() { return close('}'); }
  JsonText& beginArray() { return open('['); }
  JsonText& endArray() { return close(']'); }
  /// A member's name; its value follows.
  JsonText& key(std::string_view name);
  /// A string value (UTF-16 text written as UTF-8).
  JsonText& text(QStringView value);
  /// A string value from UTF-8 bytes.
  JsonText& utf8(std::string_view value);
  JsonText& number(qint64 value);
  JsonText& boolean(bool value);
  /// A value that already is compact JSON.
  JsonText& raw(std::string_view json);

  /// Shorthands for a member with its value.
  JsonText& member(std::string_view name, QStringView value) { return key(name).text(value); }
  JsonText& member(std::string_view name, const char* value) { return key(name).utf8(value); }
  JsonText& member(std::string_view name, qint64 value) { return key(name).number(value); }
  JsonText& member(std::string_view name, bool value) { return key(name).boolean(value); }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  JsonText& open(char bracket);
  JsonText& close(char bracket);
  void separate();

  std::string out_;
  bool needsComma_ = false;
};

}  // namespace velmorin
