#include "features/config/data/json_text.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>

namespace velmorin {

namespace {

bool needsEscape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

}  // namespace

void JsonText::grow(size_t count) {
  out_.resize(size_);
  out_.resize(std::max(out_.size() * 2, size_ + count));
}

// Escapes as the engine's own JSON writer does: the short forms, other control characters as
// "\u00xx", everything else (UTF-8 included) as it is.
void JsonText::appendEscaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t plain = 0;  // start of the run of bytes that need no escape
  const auto appendPlain = [&](size_t end) {
    if (end > plain) std::memcpy(extend(end - plain), bytes.data() + plain, end - plain);
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (!needsEscape(static_cast<unsigned char>(byte))) continue;
    appendPlain(i);
    plain = i + 1;
    char escape = 0;
    switch (byte) {
      case '"':
        escape = '"';
        break;
      case '\\':
        escape = '\\';
        break;
      case '\b':
        escape = 'b';
        break;
      case '\f':
        escape = 'f';
        break;
      case '\n':
        escape = 'n';
        break;
      case '\r':
        escape = 'r';
        break;
      case '\t':
        escape = 't';
        break;
      default: {
        char* to = extend(6);
        std::memcpy(to, "\\u00", 4);
        to[4] = kHex[byte >> 4];
        to[5] = kHex[byte & 15];
        continue;
      }
    }
    char* to = extend(2);
    to[0] = '\\';
    to[1] = escape;
  }
  appendPlain(bytes.size());
}

JsonText& JsonText::text(QStringView value) {
  const char16_t* data = value.utf16();
  const size_t size = size_t(value.size());
  // Whether the text is ASCII without characters JSON escapes (no early exit: the loop vectorises).
  bool escapes = false;
  for (size_t i = 0; i < size; ++i) {
    const char16_t c = data[i];
    escapes |= (c < 0x20) | (c >= 0x80) | (c == u'"') | (c == u'\\');
  }
  if (!escapes) {
    // Most link text: written as it is, one byte per character, in one step.
    char* to = extend(size_t(needsComma_) + size + 2);
    if (needsComma_) *to++ = ',';
    *to++ = '"';
    for (size_t i = 0; i < size; ++i) to[i] = char(data[i]);
    to[size] = '"';
    needsComma_ = true;
    return *this;
  }
  const QByteArray bytes = value.toUtf8();
  return utf8(std::string_view(bytes.constData(), size_t(bytes.size())));
}

JsonText& JsonText::utf8(std::string_view value) {
  char* to = extend(size_t(needsComma_) + 1);
  if (needsComma_) *to = ',';
  to[size_t(needsComma_)] = '"';
  appendEscaped(value);
  *extend(1) = '"';
  needsComma_ = true;
  return *this;
}

JsonText& JsonText::number(qint64 value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return raw(std::string_view(digits, size_t(result.ptr - digits)));
}

}  // namespace velmorin
