#include "features/config/data/link_text.h"

#include <QStringDecoder>
#include <QVarLengthArray>

namespace velmorin {

bool needsDecoding(QStringView text, PlusSign plus, EscapeRule rule) {
  const char16_t plusSign = plus == PlusSign::Space ? u'+' : u'%';
  const char16_t highest = rule == EscapeRule::Strict ? 0x7f : 0xffff;
  bool needed = false;
  for (const QChar character : text) {
    const char16_t c = character.unicode();
    needed |= (c == u'%') | (c == plusSign) | (c > highest);
  }
  return needed;
}

namespace {

// Value of one Base64 character in either alphabet, or -1.
int base64Value(char16_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

QString percentDecode(QStringView text, PlusSign plus, EscapeRule rule) {
  if (!needsDecoding(text, plus, rule)) return text.toString();
  QByteArray bytes;
  bytes.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'%') {
      if (i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
          hexDigitValue(text[i + 2]) >= 0) {
        bytes.append(char(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
        i += 2;
        continue;
      }
      if (rule == EscapeRule::Strict)
        throw LinkDecodeError("a \"%\" not followed by two hex digits");
      bytes.append('%');
    } else if (plus == PlusSign::Space && c == u'+') {
      bytes.append(' ');
    } else if (c.unicode() <= 0x7f) {
      bytes.append(char(c.unicode()));
    } else {
      if (rule == EscapeRule::Strict) throw LinkDecodeError("a character outside ASCII");
      const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      bytes.append(text.sliced(i, length).toUtf8());
      i += length - 1;
    }
  }
  auto decoded = decodeUtf8Strict(bytes);
  if (!decoded) throw LinkDecodeError("percent escapes that are not UTF-8");
  return *std::move(decoded);
}

std::optional<QString> tryDecodeBase64(QStringView text) {
  if (text.isEmpty()) return std::nullopt;
  const qsizetype padded = (text.size() + 3) / 4 * 4;
  qsizetype end = text.size();  // end of the data characters, before any padding
  while (end > 0 && text[end - 1] == u'=') --end;
  // Padding may only fill the last group, and at most two of its characters.
  if (padded - end > 2) return std::nullopt;

  // Payloads are short: the bytes stay on the stack.
  QVarLengthArray<char, 256> bytes;
  bytes.reserve(end * 3 / 4 + 3);
  quint32 bits = 0;
  int count = 0;
  for (qsizetype i = 0; i < end; ++i) {
    const int value = base64Value(text[i].unicode());
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | quint32(value);
    if (++count == 4) {
      bytes.append(char(bits >> 16));
      bytes.append(char(bits >> 8));
      bytes.append(char(bits));
      bits = 0;
      count = 0;
    }
  }
  if (count == 2) {
    bytes.append(char(bits >> 4));
  } else if (count == 3) {
    bytes.append(char(bits >> 10));
    bytes.append(char(bits >> 2));
  }
  bool ascii = true;
  for (const char byte : bytes) ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
  if (ascii) return QString::fromLatin1(bytes.constData(), bytes.size());
  return decodeUtf8Strict(QByteArrayView(bytes.constData(), bytes.size()));
}

QString outboundTag(QStringView displayName) {
  QString tag(displayName.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < displayName.size(); ++i) {
    const char16_t c = displayName[i].unicode();
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    tag[i] = kept ? QChar(c) : QChar(u'_');
  }
  return tag;
}

}  // namespace velmorin
