#pragma once

// Compact JSON written straight to text, members in the order they are written: the outbounds and
// configurations the engine reads, without building a document first.

#include <QStringView>

#include <cstring>
#include <string>
#include <string_view>

namespace velmorin {

/// A member's name: a string literal of characters JSON writes as they are (checked when the
/// program is compiled).
struct JsonName {
  template <size_t N>
  consteval JsonName(const char (&name)[N]) : text(name, N - 1) {
    for (const char c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') {
        throw "a member name that JSON would escape";
      }
    }
  }
  std::string_view text;
};

class JsonText {
 public:
  explicit JsonText(size_t capacity = 256) { out_.resize(capacity); }

  JsonText& beginObject() { return open('{'); }
  JsonText& endObject() { return close('}'); }
  JsonText& beginArray() { return open('['); }
  JsonText& endArray() { return close(']'); }
  /// A member's name; its value follows.
  JsonText& key(JsonName name) {
    char* to = extend(size_t(needsComma_) + name.text.size() + 3);
    if (needsComma_) *to++ = ',';
    *to++ = '"';
    std::memcpy(to, name.text.data(), name.text.size());
    to += name.text.size();
    *to++ = '"';
    *to = ':';
    needsComma_ = false;
    return *this;
  }
  /// A string value (UTF-16 text written as UTF-8).
  JsonText& text(QStringView value);
  /// A string value from UTF-8 bytes.
  JsonText& utf8(std::string_view value);
  JsonText& number(qint64 value);
  JsonText& boolean(bool value) { return raw(value ? "true" : "false"); }
  /// A value that already is compact JSON.
  JsonText& raw(std::string_view json) {
    char* to = extend(size_t(needsComma_) + json.size());
    if (needsComma_) *to++ = ',';
    if (!json.empty()) std::memcpy(to, json.data(), json.size());
    needsComma_ = true;
    return *this;
  }

  /// Shorthands for a member with its value.
  JsonText& member(JsonName name, QStringView value) { return key(name).text(value); }
  JsonText& member(JsonName name, const char* value) { return key(name).utf8(value); }
  JsonText& member(JsonName name, qint64 value) { return key(name).number(value); }
  JsonText& member(JsonName name, bool value) { return key(name).boolean(value); }

  const std::string& str() const {
    out_.resize(size_);
    return out_;
  }
  std::string take() {
    out_.resize(size_);
    return std::move(out_);
  }

 private:
  JsonText& open(char bracket) {
    char* to = extend(size_t(needsComma_) + 1);
    if (needsComma_) *to++ = ',';
    *to = bracket;
    needsComma_ = false;
    return *this;
  }
  JsonText& close(char bracket) {
    *extend(1) = bracket;
    needsComma_ = true;
    return *this;
  }
  // Appends `bytes` escaped for a JSON string.
  void appendEscaped(std::string_view bytes);
  // Makes room for `count` more bytes at the end and returns where they go. The text is kept in
  // `out_` with room to spare beyond `size_`.
  char* extend(size_t count) {
    if (out_.size() - size_ < count) grow(count);
    char* to = out_.data() + size_;
    size_ += count;
    return to;
  }
  void grow(size_t count);

  mutable std::string out_;
  size_t size_ = 0;
  bool needsComma_ = false;
};

}  // namespace velmorin
