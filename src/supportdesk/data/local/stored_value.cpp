#include "supportdesk/data/local/stored_value.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QStringDecoder>
#include <QVariant>
#include <QtEndian>

#include <cstring>

namespace velmorin::supportdesk {

StoredValue StoredValue::ofInt(qint64 v) {
  StoredValue s;
  s.kind = Kind::integer;
  s.integer = v;
  return s;
}

StoredValue StoredValue::ofText(const QString& v) {
  StoredValue s;
  s.kind = Kind::text;
  s.text = v;
  return s;
}

StoredValue StoredValue::ofOptText(const std::optional<QString>& v) {
  return v ? ofText(*v) : StoredValue{};
}

StoredValue StoredValue::ofOptInt(const std::optional<qint64>& v) {
  return v ? ofInt(*v) : StoredValue{};
}

StoredValue StoredValue::record(quint8 typeId) {
  StoredValue s;
  s.kind = Kind::record;
  s.typeId = typeId;
  return s;
}

StoredValue StoredValue::fromJson(const QJsonValue& v) {
  StoredValue s;
  switch (v.type()) {
    case QJsonValue::Bool:
      s.kind = Kind::boolean;
      s.boolean = v.toBool();
      break;
    case QJsonValue::Double:
      if (v.toVariant().typeId() == QMetaType::LongLong) return ofInt(v.toInteger());
      s.kind = Kind::real;
      s.real = v.toDouble();
      break;
    case QJsonValue::String:
      return ofText(v.toString());
    case QJsonValue::Array:
      s.kind = Kind::list;
      for (const QJsonValue& e : v.toArray()) s.items.push_back(fromJson(e));
      break;
    case QJsonValue::Object: {
      s.kind = Kind::map;
      const QJsonObject o = v.toObject();
      for (auto it = o.begin(); it != o.end(); ++it) {
        s.keys.push_back(it.key());
        s.items.push_back(fromJson(it.value()));
      }
      break;
    }
    default:
      break;
  }
  return s;
}

StoredValue& StoredValue::addField(quint8 number, StoredValue value) {
  fieldNumbers.push_back(number);
  items.push_back(std::move(value));
  return *this;
}

const StoredValue& StoredValue::field(quint8 number) const {
  static const StoredValue none;
  for (std::size_t i = fieldNumbers.size(); i-- > 0;)
    if (fieldNumbers[i] == number) return items[i];
  return none;
}

qint64 StoredValue::requireInt() const {
  if (kind != Kind::integer) throw StoredValueError("an integer was expected");
  return integer;
}

const QString& StoredValue::requireText() const {
  if (kind != Kind::text) throw StoredValueError("a text was expected");
  return text;
}

std::optional<qint64> StoredValue::optInt() const {
  if (isNone()) return std::nullopt;
  return requireInt();
}

std::optional<QString> StoredValue::optText() const {
  if (isNone()) return std::nullopt;
  return requireText();
}

QJsonValue StoredValue::toJson() const {
  switch (kind) {
    case Kind::none:
      return QJsonValue::Null;
    case Kind::integer:
      return QJsonValue(integer);
    case Kind::real:
      return QJsonValue(real);
    case Kind::boolean:
      return QJsonValue(boolean);
    case Kind::text:
      return QJsonValue(text);
    case Kind::list: {
      QJsonArray a;
      for (const StoredValue& e : items) a.append(e.toJson());
      return a;
    }
    case Kind::map: {
      QJsonObject o;
      for (std::size_t i = 0; i < items.size(); ++i) o.insert(keys[i], items[i].toJson());
      return o;
    }
    case Kind::record:
      break;
  }
  throw StoredValueError("a record has no JSON form");
}

bool RecordTypeRegistry::add(quint8 typeId) { return types_.insert(typeId).second; }

namespace {

// Layout: one tag byte (the Kind), then
//   integer, real: 8 bytes little endian; bool: 1 byte; text: u32 length + UTF-8;
//   list: u32 count + values; map: u32 count + (u32 length + UTF-8 key, value) pairs;
//   record: type byte, field-count byte, then per field its number byte and its value.
// A text may hold a surrogate without its partner (JSON's "\ud800" gives one): that code unit is
// written as the three bytes UTF-8 would give its number (ED A0..BF xx), which valid UTF-8 never
// holds, so every text reads back as it was stored. A text's leading U+FEFF is its own character,
// not a byte order mark.

bool isLoneSurrogate(QStringView s, qsizetype i) {
  const QChar c = s[i];
  if (c.isHighSurrogate()) return i + 1 >= s.size() || !s[i + 1].isLowSurrogate();
  if (c.isLowSurrogate()) return i == 0 || !s[i - 1].isHighSurrogate();
  return false;
}

QByteArray storedUtf8(const QString& s) {
  qsizetype from = 0;
  QByteArray out;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (!isLoneSurrogate(s, i)) continue;
    out += QStringView(s).sliced(from, i - from).toUtf8();
    const char16_t unit = s[i].unicode();
    out.append(char(0xE0 | (unit >> 12)));
    out.append(char(0x80 | ((unit >> 6) & 0x3F)));
    out.append(char(0x80 | (unit & 0x3F)));
    from = i + 1;
  }
  if (from == 0) return s.toUtf8();
  out += QStringView(s).sliced(from).toUtf8();
  return out;
}

QString utf8Text(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return decoder.decode(bytes);
}

QString fromStoredUtf8(QByteArrayView bytes) {
  QString out;
  qsizetype from = 0;
  for (qsizetype i = 0; i + 2 < bytes.size(); ++i) {
    const auto lead = static_cast<quint8>(bytes[i]);
    const auto second = static_cast<quint8>(bytes[i + 1]);
    const auto third = static_cast<quint8>(bytes[i + 2]);
    if (lead != 0xED || second < 0xA0 || second > 0xBF || (third & 0xC0) != 0x80) continue;
    out += utf8Text(bytes.sliced(from, i - from));
    out += QChar(char16_t(0xD000 | ((second & 0x3F) << 6) | (third & 0x3F)));
    from = i + 3;
    i += 2;
  }
  if (from == 0) return utf8Text(bytes);
  out += utf8Text(bytes.sliced(from));
  return out;
}

void putU32(QByteArray& out, quint32 n) {
  char b[4];
  qToLittleEndian(n, b);
  out.append(b, 4);
}

void putText(QByteArray& out, const QString& s) {
  const QByteArray utf8 = storedUtf8(s);
  putU32(out, static_cast<quint32>(utf8.size()));
  out += utf8;
}

void encode(const StoredValue& v, QByteArray& out, int depth) {
  if (depth > kMaxStoredDepth) throw StoredValueError("value nests too deep");
  out.append(static_cast<char>(v.kind));
  switch (v.kind) {
    case StoredValue::Kind::none:
      break;
    case StoredValue::Kind::integer: {
      char b[8];
      qToLittleEndian(v.integer, b);
      out.append(b, 8);
      break;
    }
    case StoredValue::Kind::real: {
      quint64 bits;
      std::memcpy(&bits, &v.real, 8);
      char b[8];
      qToLittleEndian(bits, b);
      out.append(b, 8);
      break;
    }
    case StoredValue::Kind::boolean:
      out.append(v.boolean ? '\1' : '\0');
      break;
    case StoredValue::Kind::text:
      putText(out, v.text);
      break;
    case StoredValue::Kind::list:
      putU32(out, static_cast<quint32>(v.items.size()));
      for (const StoredValue& e : v.items) encode(e, out, depth + 1);
      break;
    case StoredValue::Kind::map:
      putU32(out, static_cast<quint32>(v.items.size()));
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        putText(out, v.keys[i]);
        encode(v.items[i], out, depth + 1);
      }
      break;
    case StoredValue::Kind::record:
      if (v.items.size() > 255) throw StoredValueError("a record has too many fields");
      out.append(static_cast<char>(v.typeId));
      out.append(static_cast<char>(v.items.size()));
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        out.append(static_cast<char>(v.fieldNumbers[i]));
        encode(v.items[i], out, depth + 1);
      }
      break;
  }
}

class Reader {
 public:
  Reader(QByteArrayView bytes, const RecordTypeRegistry& types) : bytes_(bytes), types_(types) {}

  StoredValue value(int depth) {
    if (depth > kMaxStoredDepth) throw StoredValueError("value nests too deep");
    StoredValue v;
    const quint8 tag = byte();
    if (tag > static_cast<quint8>(StoredValue::Kind::record))
      throw StoredValueError("unknown value tag");
    v.kind = static_cast<StoredValue::Kind>(tag);
    switch (v.kind) {
      case StoredValue::Kind::none:
        break;
      case StoredValue::Kind::integer:
        v.integer = qFromLittleEndian<qint64>(take(8).data());
        break;
      case StoredValue::Kind::real: {
        const quint64 bits = qFromLittleEndian<quint64>(take(8).data());
        std::memcpy(&v.real, &bits, 8);
        break;
      }
      case StoredValue::Kind::boolean: {
        const quint8 b = byte();
        if (b > 1) throw StoredValueError("bad bool");
        v.boolean = b == 1;
        break;
      }
      case StoredValue::Kind::text:
        v.text = text();
        break;
      case StoredValue::Kind::list: {
        const quint32 n = count();
        for (quint32 i = 0; i < n; ++i) v.items.push_back(value(depth + 1));
        break;
      }
      case StoredValue::Kind::map: {
        const quint32 n = count();
        for (quint32 i = 0; i < n; ++i) {
          v.keys.push_back(text());
          v.items.push_back(value(depth + 1));
        }
        break;
      }
      case StoredValue::Kind::record: {
        v.typeId = byte();
        if (!types_.contains(v.typeId)) throw StoredValueError("unknown record type");
        const quint8 n = byte();
        for (quint8 i = 0; i < n; ++i) {
          v.fieldNumbers.push_back(byte());
          v.items.push_back(value(depth + 1));
        }
        break;
      }
    }
    return v;
  }

  bool atEnd() const { return pos_ == bytes_.size(); }

 private:
  QByteArrayView take(qsizetype n) {
    if (bytes_.size() - pos_ < n) throw StoredValueError("the stored bytes end early");
    const QByteArrayView part = bytes_.sliced(pos_, n);
    pos_ += n;
    return part;
  }
  quint8 byte() { return static_cast<quint8>(take(1)[0]); }
  quint32 u32() { return qFromLittleEndian<quint32>(take(4).data()); }
  // Every element takes at least one byte, so a count beyond the rest is damage.
  quint32 count() {
    const quint32 n = u32();
    if (n > static_cast<quint64>(bytes_.size() - pos_))
      throw StoredValueError("the stored bytes end early");
    return n;
  }
  QString text() {
    const quint32 n = u32();
    return fromStoredUtf8(take(static_cast<qsizetype>(n)));
  }

  QByteArrayView bytes_;
  const RecordTypeRegistry& types_;
  qsizetype pos_ = 0;
};

}  // namespace

QByteArray encodeStoredValue(const StoredValue& value) {
  QByteArray out;
  encode(value, out, 0);
  return out;
}

StoredValue decodeStoredValue(QByteArrayView bytes, const RecordTypeRegistry& types) {
  Reader reader(bytes, types);
  StoredValue v = reader.value(0);
  if (!reader.atEnd()) throw StoredValueError("trailing bytes after the stored value");
  return v;
}

}  // namespace velmorin::supportdesk
