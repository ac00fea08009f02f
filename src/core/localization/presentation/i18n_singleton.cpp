#include "core/localization/presentation/i18n_singleton.h"

#include "core/localization/current_translations.h"
#include "core/localization/translation_table.h"
#include "core/localization/translations.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <stdexcept>

namespace velmorin {
namespace {

// Makes the functions of the tree: each passes its arguments, in order, to the C++ side.
constexpr char kFactory[] = R"((function (i18n) {
  return {
    builder: function (index) {
      return function () { return i18n.buildAt(index, Array.prototype.slice.call(arguments)); };
    },
    rich: function (index) {
      return function () { return i18n.buildRichAt(index, Array.prototype.slice.call(arguments)); };
    }
  };
}))";

}  // namespace

I18n::I18n(QJSEngine* engine, CurrentTranslations& source)
    : QObject(engine), engine_(engine), source_(source) {
  connect(&source_, &CurrentTranslations::changed, this, [this] {
    tree_ = QJSValue();
    Q_EMIT changed();
    // The toolkit's own texts (qsTranslate: "OK", "Cancel") of views made before the change.
    if (auto* qml = qobject_cast<QQmlEngine*>(engine_)) qml->retranslate();
  });
}

I18n* I18n::create(QQmlEngine*, QJSEngine* engine) {
  return new I18n(engine, CurrentTranslations::instance());
}

QJSValue I18n::t() {
  if (!tree_.isUndefined()) return tree_;
  if (factory_.isUndefined()) {
    factory_ = engine_->evaluate(QString::fromLatin1(kFactory)).call({engine_->newQObject(this)});
  }
  const QJSValue makeBuilder = factory_.property(QStringLiteral("builder"));
  const QJSValue makeRich = factory_.property(QStringLiteral("rich"));
  const Translations& root = source_.t();

  QJSValue tree = engine_->newObject();
  for (int i = 0; i < i18n::keyCount(); ++i) {
    const i18n::KeyInfo& info = i18n::keyInfo(i);
    if (!info.inNamespace) continue;  // only the flat key tables hold these
    const QStringList path = QString::fromLatin1(info.key).split(QLatin1Char('.'));
    QJSValue node = tree;
    for (qsizetype s = 0; s + 1 < path.size(); ++s) {
      QJSValue child = node.property(path[s]);
      if (!child.isObject()) {
        child = engine_->newObject();
        node.setProperty(path[s], child);
      }
      node = child;
    }
    switch (info.kind) {
      case i18n::KeyKind::builder:
        node.setProperty(path.last(), makeBuilder.call({i}));
        break;
      case i18n::KeyKind::rich:
        node.setProperty(path.last(), makeRich.call({i}));
        break;
      default:
        node.setProperty(path.last(), root.textAt(i));
        break;
    }
  }
  tree_ = tree;
  return tree_;
}

QString I18n::locale() const { return languageCode(source_.locale()); }

Qt::LayoutDirection I18n::layoutDirection() const { return writingDirection(source_.locale()); }

QVariantList I18n::locales() const {
  QVariantList out;
  for (AppLocale locale : AppLocaleUtils::instance().locales()) {
    out.append(QVariantMap{{QStringLiteral("code"), languageCode(locale)},
                           {QStringLiteral("name"), velmorin::localeName(locale)}});
  }
  return out;
}

QString I18n::localeName(const QString& code) const { return velmorin::localeName(code); }

QString I18n::text(const QString& key) const {
  auto value = source_.t()[key];
  return value && value->kind() == TranslationValue::Kind::text ? value->text() : QString();
}

QString I18n::build(const QString& key, const QVariantMap& args) const {
  auto value = source_.t()[key];
  try {
    if (value) return value->build(args);
  } catch (const std::invalid_argument& e) {
    qWarning("text %s: %s", qPrintable(key), e.what());
    return {};
  }
  qWarning("no text builder %s", qPrintable(key));
  return {};
}

QString I18n::buildAt(int index, const QVariantList& args) const {
  if (index < 0 || index >= i18n::keyCount()) return {};
  try {
    return source_.t().buildAt(index, args);
  } catch (const std::invalid_argument& e) {
    qWarning("text %s: %s", i18n::keyInfo(index).key, e.what());
    return {};
  }
}

QVariantList I18n::buildRichAt(int index, const QVariantList& links) const {
  if (index < 0 || index >= i18n::keyCount()) return {};
  QList<LinkFn> fns;
  for (const QVariant& link : links) fns.append(linkTo(link.toString()));
  QVariantList out;
  try {
    for (const RichSpan& span : source_.t().buildRichAt(index, fns)) {
      out.append(
          QVariantMap{{QStringLiteral("text"), span.text}, {QStringLiteral("link"), span.link}});
    }
  } catch (const std::invalid_argument& e) {
    qWarning("text %s: %s", i18n::keyInfo(index).key, e.what());
  }
  return out;
}

}  // namespace velmorin
