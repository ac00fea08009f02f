#include "features/config/data/json_text.h"

#include <QByteArray>

#include <charconv>

namespace velmorin {

namespace {

// Escapes as the engine's own JSON writer does: the short forms, other control characters as
// "\u00xx", everything else (UTF-8 included) as it is.
void appendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char byte : bytes) {
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(byte) < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        } else {
          out += byte;
        }
    }
  }
}

}  // namespace

void JsonText::separate() {
  if (needsComma_) out_ += ',';
}

JsonText& JsonText::open(char bracket) {
  separate();
  out_ += bracket;
  needsComma_ = false;
  return *this;
}

JsonText& JsonText::close(char bracket) {
  out_ += bracket;
  needsComma_ = true;
  return *this;
}

JsonText& JsonText::key(std::string_view name) {
  separate();
  out_ += '"';
  appendEscaped(out_, name);
  out_ += "\":";
  needsComma_ = false;
  return *this;
}

JsonText& JsonText::text(QStringView value) {
  separate();
  out_ += '"';
  bool ascii = true;
  for (const QChar c : value) {
    if (c.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    // Most link text: no conversion needed, only the characters JSON escapes.
    for (const QChar c : value) {
      const char byte = char(c.unicode());
      if (byte >= 0x20 && byte != '"' && byte != '\\') {
        out_ += byte;
      } else {
        appendEscaped(out_, std::string_view(&byte, 1));
      }
    }
  } else {
    const QByteArray bytes = value.toUtf8();
    appendEscaped(out_, std::string_view(bytes.constData(), size_t(bytes.size())));
  }
  out_ += '"';
  needsComma_ = true;
  return *this;
}

JsonText& JsonText::utf8(std::string_view value) {
  separate();
  out_ += '"';
  appendEscaped(out_, value);
  out_ += '"';
  needsComma_ = true;
  return *this;
}

JsonText& JsonText::number(qint64 value) {
  separate();
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, result.ptr);
  needsComma_ = true;
  return *this;
}

JsonText& JsonText::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  needsComma_ = true;
  return *this;
}

JsonText& JsonText::raw(std::string_view json) {
  separate();
  out_ += json;
  needsComma_ = true;
  return *this;
}

}  // namespace velmorin
