#pragma once

#include "core/localization/rich_text.h"
#include "core/localization/translations.h"
#include "core/preferences/prefs_test_support.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/provider_container.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmorin::i18n_test {

/// A container whose preference store lives in `folder`, loaded before use (as the start-up step
/// that loads the preferences does).
inline std::unique_ptr<ProviderContainer> containerWithStoreIn(const QString& folder) {
  auto c = std::make_unique<ProviderContainer>(std::vector<Override>{
      sharedPreferencesProvider.overrideWith([folder](Ref) { return loadSharedPreferences(folder); })});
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
inline void expectOneTextPerGroup(const Translations& t, const std::vector<std::vector<const char*>>& groups) {
  for (const auto& group : groups)
    for (const char* key : group) EXPECT_EQ(t[key]->text(), t[group.front()]->text()) << key;
}

/// Texts that name other texts repeat them between `open` and `close`: the exception columns and
/// buttons in the exception list's tip, paste and empty-list texts, and the settings path that ends
/// the battery warning.
inline void expectTextsQuoteTheirLabels(const Translations& t, const QString& open, const QString& close) {
  const auto& ex = t.settings().vpnExceptions();
  const auto quoted = [&](const QString& label) { return open + label + close; };
  EXPECT_TRUE(ex.tip().contains(quoted(ex.columnDirect())) && ex.tip().contains(quoted(ex.columnVpn())))
      << ex.tip().toStdString();
  EXPECT_TRUE(ex.pasteToVpn().contains(quoted(ex.columnVpn()))) << ex.pasteToVpn().toStdString();
  EXPECT_TRUE(ex.pasteToDirect().contains(quoted(ex.columnDirect()))) << ex.pasteToDirect().toStdString();
  EXPECT_TRUE(ex.emptyListMsg().contains(quoted(ex.btnVpn())) && ex.emptyListMsg().contains(quoted(ex.btnDirect())))
      << ex.emptyListMsg().toStdString();
  const QString warning = t["connection.batteryOptimization.warningMessage"]->text();
  EXPECT_TRUE(warning.endsWith(t.settings().pageTitle() + QStringLiteral(" \u2192 ") +
                               quoted(t.settings().general().ignoreBatteryOptimizations()) + '.'))
      << warning.toStdString();
}

}  // namespace velmorin::i18n_test
