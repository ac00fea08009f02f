#pragma once

// The translation tree: one root per locale whose namespace objects mirror the dotted keys.
//
//   const Translations& t = ...;                       // the current root or bootT()
//   t.settings().general().locale()                    // "Interface language"
//   t.bootstrap().steps().stage(3, title)              // "Stage 3: " + title
//   t["settings.general.locale"]->text()              // the flat key table
//
// The namespace classes (TranslationsSettingsGeneralEn ...) are generated from i18n/schema.json
// into gen/i18n/translation_tree.h, which this header includes.

#include "core/localization/app_locale.h"
#include "core/localization/rich_text.h"
#include "core/localization/translation_namespace.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace velmorin {

namespace i18n {
struct LocaleTable;
}

class TranslationsGeneralEn;
class TranslationsServerEn;
class TranslationsIntroEn;
class TranslationsHomeEn;
class TranslationsStatsEn;
class TranslationsProxiesEn;
class TranslationsLogsEn;
class TranslationsSettingsEn;
class TranslationsAboutEn;
class TranslationsAppUpdateEn;
class TranslationsTrayEn;
class TranslationsFailureEn;
class TranslationsConnectionEn;
class TranslationsConfigEn;
class TranslationsAuthEn;
class TranslationsErrorsEn;
class TranslationsPremiumEn;
class TranslationsAccountEn;
class TranslationsSupportEn;
class TranslationsBootstrapEn;

/// The value of one key in a flat key table: a text, a text builder or a rich-text builder.
/// It holds its texts itself and stays valid after its root is gone.
class TranslationValue {
 public:
  enum class Kind { text, builder, rich };

  Kind kind() const { return kind_; }
  /// The builder's argument names, in declaration order (empty for a text).
  const QStringList& argumentNames() const { return argNames_; }

  /// The text of a text value (a linked text already joined).
  QString text() const;
  /// The text of a builder for named arguments. Integers are written in plain decimal digits.
  /// Throws std::invalid_argument when an argument is missing or the value is no builder.
  QString build(const QVariantMap& args) const;
  /// The same with the arguments in declaration order.
  QString build(const QVariantList& args) const;
  /// The pieces of a rich text for its named link functions. A missing link function leaves
  /// its piece as plain text. Throws std::invalid_argument when the value is no rich text.
  RichText buildRich(const QMap<QString, LinkFn>& links) const;
  RichText buildRich(const QList<LinkFn>& links) const;

 private:
  friend class Translations;
  enum class PieceKind { literal, arg, link };
  struct Piece {
    PieceKind kind;
    QString text;
    int arg;
  };
  Kind kind_ = Kind::text;
  QStringList argNames_;
  QList<Piece> pieces_;
};

/// The English root and the base of every other locale's root (TranslationsRu ...). A root
/// never changes after it is built, apart from creating its namespace objects on first access.
/// A locale root creates its namespace objects with its locale's classes
/// (TranslationsSettingsRu derives from TranslationsSettingsEn), whichever accessor reads them
/// first, so `TranslationsRu::settings()` and `Translations::settings()` give the same object.
class Translations {
 public:
  /// A new English root.
  Translations();
  Translations(const Translations&) = delete;
  Translations& operator=(const Translations&) = delete;
  virtual ~Translations();

  /// A new English root.
  static std::shared_ptr<const Translations> build();

  AppLocale locale() const { return locale_; }

  /// The flat key table: the value of a full dotted key ("settings.general.locale"), from this
  /// locale's table and, where it has none, from the English one; nothing for a key outside the
  /// list.
  std::optional<TranslationValue> operator[](QStringView key) const;
  std::optional<TranslationValue> operator[](const char* key) const;

  const TranslationsGeneralEn& general() const;
  const TranslationsServerEn& server() const;
  const TranslationsIntroEn& intro() const;
  const TranslationsHomeEn& home() const;
  const TranslationsStatsEn& stats() const;
  const TranslationsProxiesEn& proxies() const;
  const TranslationsLogsEn& logs() const;
  const TranslationsSettingsEn& settings() const;
  const TranslationsAboutEn& about() const;
  const TranslationsAppUpdateEn& appUpdate() const;
  const TranslationsTrayEn& tray() const;
  const TranslationsFailureEn& failure() const;
  const TranslationsConnectionEn& connection() const;
  const TranslationsConfigEn& config() const;
  const TranslationsAuthEn& auth() const;
  const TranslationsErrorsEn& errors() const;
  const TranslationsPremiumEn& premium() const;
  const TranslationsAccountEn& account() const;
  const TranslationsSupportEn& support() const;
  const TranslationsBootstrapEn& bootstrap() const;

  // Reading by key index (table order); used by the generated namespace classes.
  TranslationValue valueAt(int index) const;
  QString textAt(int index) const;
  QString buildAt(int index, const QVariantList& args) const;
  RichText buildRichAt(int index, const QList<LinkFn>& links) const;

 protected:
  /// Creates a root's namespace object by its index in the schema's namespace list.
  using NamespaceFactory = TranslationNamespace* (*)(const Translations& root, int id);

  /// A root of `locale` that answers from `own` first and from the English table behind it;
  /// `make` creates its namespace objects (the English classes when null).
  Translations(AppLocale locale, const i18n::LocaleTable& own, NamespaceFactory make = nullptr);

 private:
  friend TranslationNamespace* createNamespace(const Translations& root, int id);
  AppLocale locale_;
  NamespaceFactory make_;
  const i18n::LocaleTable* own_;
  const i18n::LocaleTable* base_;  // English, behind another locale; nullptr for English
  LazyNamespace namespaces_[20];
};

}  // namespace velmorin

#include "i18n/translation_tree.h"
