#pragma once

#include "core/localization/app_locale.h"
#include "core/localization/rich_text.h"
#include "core/localization/translation_table.h"
#include "core/localization/translations.h"
#include "core/preferences/prefs_test_support.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/provider_container.h"

#include "build_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velmorin::i18n_test {

/// The support address the texts end with (a build setting).
inline const QString kSupportAddress = QString::fromUtf8(settings::kSupportEmail);

/// A container whose preference store lives in `folder`, loaded before use (as the start-up step
/// that loads the preferences does).
inline std::unique_ptr<ProviderContainer> containerWithStoreIn(const QString& folder) {
  auto c = std::make_unique<ProviderContainer>(
      std::vector<Override>{sharedPreferencesProvider.overrideWith(
          [folder](Ref) { return loadSharedPreferences(folder); })});
  prefs_test::run(c->future(sharedPreferencesProvider));
  return c;
}

/// Link functions that note each call as "<link>:<text>".
struct RecordingLinks {
  QStringList calls;
  LinkFn operator()(const QString& name) {
    return [this, name](const QString& text) {
      calls << name + ':' + text;
      return RichSpan{text, name};
    };
  }
};

/// Each group of keys reads as one text.
inline void expectOneTextPerGroup(const Translations& t,
                                  const std::vector<std::vector<const char*>>& groups) {
  for (const auto& group : groups)
    for (const char* key : group) EXPECT_EQ(t[key]->text(), t[group.front()]->text()) << key;
}

/// Texts that name other texts repeat them between `open` and `close`: the exception columns and
/// buttons in the exception list's tip, paste and empty-list texts, and the settings path that ends
/// the battery warning (its two steps joined by `arrow`, which points left in right-to-left
/// locales), which ends with the sentence mark `end`.
inline void expectTextsQuoteTheirLabels(const Translations& t, const QString& open,
                                        const QString& close,
                                        const QString& end = QStringLiteral("."),
                                        const QString& arrow = QStringLiteral(" \u2192 ")) {
  const auto& ex = t.settings().vpnExceptions();
  const auto quoted = [&](const QString& label) { return open + label + close; };
  EXPECT_TRUE(ex.tip().contains(quoted(ex.columnDirect())) &&
              ex.tip().contains(quoted(ex.columnVpn())))
      << ex.tip().toStdString();
  EXPECT_TRUE(ex.pasteToVpn().contains(quoted(ex.columnVpn()))) << ex.pasteToVpn().toStdString();
  EXPECT_TRUE(ex.pasteToDirect().contains(quoted(ex.columnDirect())))
      << ex.pasteToDirect().toStdString();
  EXPECT_TRUE(ex.emptyListMsg().contains(quoted(ex.btnVpn())) &&
              ex.emptyListMsg().contains(quoted(ex.btnDirect())))
      << ex.emptyListMsg().toStdString();
  const QString warning = t["connection.batteryOptimization.warningMessage"]->text();
  EXPECT_TRUE(warning.endsWith(t.settings().pageTitle() + arrow +
                               quoted(t.settings().general().ignoreBatteryOptimizations()) + end))
      << warning.toStdString();
}

/// What a locale's texts around the product name and the build settings read.
struct SettingTexts {
  QString updateMsg;           // appUpdate.updateMsg with the product name in place
  QString unavailablePrefix;   // support.unavailable up to the support address
  QString networkSwitch;       // the two kinds of network in bootstrap.errors.connectionFailed
  QString failedEnd;           // bootstrap.errors.connectionFailed right before the support address
  QString invalidEmailPrefix;  // auth.forgotPassword.invalidEmail up to the example address
  QString hintOr;              // the word between the example IPv4 address and the example subnet
  QString hintJoin = ", ";     // what joins the example domain and the example IPv4 address
};

/// The linked text reads the same through the tree and the key table, and the texts that hold a
/// build setting hold it in the place the locale's sentence gives it.
inline void expectSettingTexts(const Translations& t, const SettingTexts& s) {
  const QString& email = kSupportAddress;
  EXPECT_EQ(t.appUpdate().updateMsg(), s.updateMsg);
  EXPECT_EQ(t["appUpdate.updateMsg"]->text(), s.updateMsg);
  EXPECT_EQ(t.support().unavailable(), s.unavailablePrefix + email);
  const QString failed = t.bootstrap().errors().connectionFailed();
  EXPECT_FALSE(failed.contains('\n'));
  EXPECT_TRUE(failed.contains(s.networkSwitch)) << failed.toStdString();
  EXPECT_TRUE(failed.endsWith(s.failedEnd + email)) << failed.toStdString();
  for (const QString& text :
       {t.bootstrap().errors().timeout(), t.bootstrap().errors().serversUnavailable()}) {
    EXPECT_EQ(text.count('\n'), 2) << text.toStdString();
    EXPECT_TRUE(text.endsWith(email)) << text.toStdString();
  }
  EXPECT_EQ(t.auth().forgotPassword().invalidEmail(),
            s.invalidEmailPrefix + QString::fromUtf8(settings::kExampleEmail) + ')');
  EXPECT_EQ(t.settings().vpnExceptions().inputHint(),
            QString::fromUtf8(settings::kExampleDomain) + s.hintJoin +
                QString::fromUtf8(settings::kExampleIpv4) + ' ' + s.hintOr + " 192.168.0.0/16");
}

/// The intro text ends with the link on the locale's own terms text, and the consent text calls
/// its links once each, `tos` first; `calls` lists the three calls as "<link>:<text>".
inline void expectLinksCalledInOrder(AppLocale locale, qsizetype introPieces,
                                     const QStringList& calls) {
  const auto t = buildTranslations(locale);
  RecordingLinks links;
  const RichText intro = t->intro().termsAndPolicyCaution(links("tap"));
  ASSERT_EQ(intro.size(), introPieces);
  EXPECT_EQ(intro[1].text, t->about().termsAndConditions());
  const RichText consent = (*t)["config.warpConsent.description"]->buildRich(
      QMap<QString, LinkFn>{{"privacy", links("privacy")}, {"tos", links("tos")}});
  EXPECT_EQ(consent.size(), 5);
  EXPECT_EQ(consent[3].text, links.calls.value(2).section(':', 1));
  EXPECT_EQ(links.calls, calls);
}

/// The keys whose value is a plain text.
inline QStringList plainTextKeys() {
  const Translations en;
  QStringList keys;
  for (int i = 0; i < i18n::keyCount(); ++i) {
    if (en.valueAt(i).kind() == TranslationValue::Kind::text)
      keys << QString::fromLatin1(i18n::keyInfo(i).key);
  }
  return keys;
}

/// Plain texts that read as one text although their English texts differ beyond letter case, with
/// their keys: a test compares them with exactly the intended groups, so two different things
/// never end up with one word by accident.
inline std::map<std::string, std::set<std::string>> textsSharedAcrossMeanings(
    const Translations& t) {
  const Translations en;
  std::map<QString, std::set<std::string>> byText;
  for (const QString& key : plainTextKeys()) byText[t[key]->text()].insert(key.toStdString());
  std::map<std::string, std::set<std::string>> shared;
  for (const auto& [text, keys] : byText) {
    std::set<QString> english;
    for (const std::string& k : keys)
      english.insert(en[QString::fromStdString(k)]->text().toLower());
    if (english.size() > 1) shared[text.toStdString()] = keys;
  }
  return shared;
}

/// Each plain text ends with the locale's form (`localForm`, English mark to the locale's) of the
/// mark that ends its English text: full stop, question or exclamation mark, colon or ellipsis.
inline void expectFinalMarksOfEnglish(const Translations& t,
                                      const std::map<QString, QString>& localForm) {
  const Translations en;
  QString marks = QStringLiteral(".?!:\u2026");
  for (const auto& [english, local] : localForm) marks += local;
  const auto mark = [&marks](const QString& s) -> QString {
    if (s.endsWith(QLatin1String("..."))) return QStringLiteral("...");
    return !s.isEmpty() && marks.contains(s.back()) ? QString(s.back()) : QString();
  };
  for (const QString& key : plainTextKeys()) {
    const QString english = mark(en[key]->text());
    const auto local = localForm.find(english);
    EXPECT_EQ(mark(t[key]->text()), local != localForm.end() ? local->second : english)
        << key.toStdString();
  }
}

}  // namespace velmorin::i18n_test
