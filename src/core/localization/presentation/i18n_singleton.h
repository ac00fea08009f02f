#pragma once

#include <QtQml/qqmlregistration.h>
#include <QJSValue>
#include <QObject>
#include <QVariant>

class QJSEngine;
class QQmlEngine;

namespace velmorin {

class CurrentTranslations;

/// The current translations for QML, one instance per engine:
///
///   Label { text: I18n.t.settings.general.locale }                 // a text
///   Label { text: I18n.t.bootstrap.steps.stage(3, title) }          // a builder, arguments in
///   order I18n.t.intro.termsAndPolicyCaution("terms")                     // rich: [{text, link}],
///   link
///                                                                   // "terms" on the link piece
///   LayoutMirroring.enabled: I18n.rightToLeft; LayoutMirroring.childrenInherit: true
///
/// `t` mirrors the namespace objects of the tree; it is replaced when the language changes, so
/// every binding that reads it is evaluated again. Texts are meant for plain-text display
/// (Text.PlainText); they are never markup.
class I18n : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QJSValue t READ t NOTIFY changed)
  Q_PROPERTY(QString locale READ locale NOTIFY changed)
  Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY changed)
  Q_PROPERTY(Qt::LayoutDirection layoutDirection READ layoutDirection NOTIFY changed)
  /// The 22 interface languages in picker order: [{code: "en", name: "English"}, ...].
  Q_PROPERTY(QVariantList locales READ locales CONSTANT)

 public:
  I18n(QJSEngine* engine, CurrentTranslations& source);
  static I18n* create(QQmlEngine* qmlEngine, QJSEngine* engine);

  QJSValue t();
  QString locale() const;
  bool rightToLeft() const { return layoutDirection() == Qt::RightToLeft; }
  Qt::LayoutDirection layoutDirection() const;
  QVariantList locales() const;

  /// The language's own name for a language code ("Deutsch"); "Unknown" outside the 22.
  Q_INVOKABLE QString localeName(const QString& code) const;

  /// The text of a full dotted key; empty for a key outside the list or a builder.
  Q_INVOKABLE QString text(const QString& key) const;
  /// A builder's text for named arguments ({n: 3, title: "..."}); empty (with a warning) when
  /// the key is no builder or an argument is missing.
  Q_INVOKABLE QString build(const QString& key, const QVariantMap& args) const;

  // Called by the functions of the `t` tree.
  Q_INVOKABLE QString buildAt(int index, const QVariantList& args) const;
  Q_INVOKABLE QVariantList buildRichAt(int index, const QVariantList& links) const;

 Q_SIGNALS:
  void changed();

 private:
  QJSEngine* engine_;
  CurrentTranslations& source_;
  QJSValue tree_;
  QJSValue factory_;
};

}  // namespace velmorin
