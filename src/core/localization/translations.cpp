#include "core/localization/translations.h"

#include "core/localization/translation_table.h"

#include <stdexcept>

namespace velmorin {

QString TranslationValue::text() const {
  QString out;
  for (const Piece& p : pieces_) out += p.text;
  return out;
}

QString TranslationValue::build(const QVariantMap& args) const {
  QVariantList ordered;
  for (const QString& name : argNames_) {
    auto it = args.constFind(name);
    if (it == args.constEnd()) {
      throw std::invalid_argument("missing text argument: " + name.toStdString());
    }
    ordered.append(*it);
  }
  return build(ordered);
}

QString TranslationValue::build(const QVariantList& args) const {
  if (kind_ != Kind::builder) throw std::invalid_argument("not a text builder");
  if (args.size() < argNames_.size()) throw std::invalid_argument("missing text argument");
  QString out;
  for (const Piece& p : pieces_) {
    // QVariant's text of an integer is its plain decimal digits, with no grouping.
    out += p.kind == PieceKind::arg ? args[p.arg].toString() : p.text;
  }
  return out;
}

RichText TranslationValue::buildRich(const QMap<QString, LinkFn>& links) const {
  QList<LinkFn> ordered;
  for (const QString& name : argNames_) ordered.append(links.value(name));
  return buildRich(ordered);
}

RichText TranslationValue::buildRich(const QList<LinkFn>& links) const {
  if (kind_ != Kind::rich) throw std::invalid_argument("not a rich text");
  RichText out;
  for (const Piece& p : pieces_) {
    const LinkFn* fn = p.kind == PieceKind::link && p.arg < links.size() ? &links[p.arg] : nullptr;
    out.append(fn && *fn ? (*fn)(p.text) : RichSpan{p.text, {}});
  }
  return out;
}

Translations::Translations() : Translations(AppLocale::en, i18n::localeTable(AppLocale::en)) {}

Translations::Translations(AppLocale locale, const i18n::LocaleTable& own, NamespaceFactory make)
    : locale_(locale),
      make_(make ? make : &i18n::englishNamespace),
      own_(&own),
      base_(locale == AppLocale::en ? nullptr : &i18n::localeTable(AppLocale::en)) {}

Translations::~Translations() = default;

TranslationNamespace* createNamespace(const Translations& root, int id) {
  return root.make_(root, id);
}

std::shared_ptr<const Translations> Translations::build() {
  return std::make_shared<const Translations>();
}

std::optional<TranslationValue> Translations::operator[](QStringView key) const {
  const int index = i18n::findKey(key);
  if (index < 0) return std::nullopt;
  return valueAt(index);
}

std::optional<TranslationValue> Translations::operator[](const char* key) const {
  return (*this)[QStringView(QString::fromUtf8(key))];
}

TranslationValue Translations::valueAt(int index) const {
  const i18n::KeyInfo& info = i18n::keyInfo(index);
  const i18n::LocaleTable* table = nullptr;
  for (const i18n::LocaleTable* candidate : {own_, base_}) {
    if (candidate && candidate->holds(index)) {
      table = candidate;
      break;
    }
  }
  TranslationValue value;
  switch (info.kind) {
    case i18n::KeyKind::text:
    case i18n::KeyKind::linked:
      value.kind_ = TranslationValue::Kind::text;
      break;
    case i18n::KeyKind::builder:
      value.kind_ = TranslationValue::Kind::builder;
      break;
    case i18n::KeyKind::rich:
      value.kind_ = TranslationValue::Kind::rich;
      break;
  }
  for (int i = 0; i < info.argCount; ++i)
    value.argNames_.append(QString::fromLatin1(info.args[i].name));
  if (!table) return value;  // the generator guarantees a complete English table

  using Piece = TranslationValue::Piece;
  using Kind = TranslationValue::PieceKind;
  const i18n::TextEntry& entry = table->entries[index];
  for (int i = 0; i < entry.count; ++i) {
    const i18n::TextPiece& p = table->pieces[entry.first + static_cast<std::uint32_t>(i)];
    switch (p.kind) {
      case i18n::PieceKind::literal:
      case i18n::PieceKind::setting:
        value.pieces_.append(Piece{Kind::literal, QString::fromUtf8(table->textOf(p)), -1});
        break;
      case i18n::PieceKind::arg:
        value.pieces_.append(Piece{Kind::arg, {}, p.arg});
        break;
      case i18n::PieceKind::ref:
        value.pieces_.append(Piece{Kind::literal, textAt(p.ref), -1});
        break;
      case i18n::PieceKind::linkText:
        value.pieces_.append(Piece{Kind::link, QString::fromUtf8(table->textOf(p)), p.arg});
        break;
      case i18n::PieceKind::linkRef:
        value.pieces_.append(Piece{Kind::link, textAt(p.ref), p.arg});
        break;
    }
  }
  return value;
}

QString Translations::textAt(int index) const { return valueAt(index).text(); }

QString Translations::buildAt(int index, const QVariantList& args) const {
  return valueAt(index).build(args);
}

RichText Translations::buildRichAt(int index, const QList<LinkFn>& links) const {
  return valueAt(index).buildRich(links);
}

}  // namespace velmorin
