#pragma once

// The table of locale rows that the locale tests (locale_rows_test.cpp) run over. Each locale
// adds ONE row, in its own file tests/core/localization/locales/<code>_row.cpp:
//
//   #include "core/localization/locale_harness.h"
//
//   namespace velmorin::locale_harness {
//   namespace {
//   [[maybe_unused]] const bool registered = addRow({
//       .locale = AppLocale::de,
//       .sameAsEnglish = {"general.appTitle", "stats.uplink"},
//       .builders = {{"account.lastActivityMinutes", {{"n", 5}}, "Anmeldung: vor 5 Min."}},
//       .richTexts = {{"intro.termsAndPolicyCaution", {{"Mit dem Fortfahren ", ""}, {"AGB",
//       "tap"}}}}, .rules = {forbid("[\"“”]", "German quotation marks are „…“")},
//   });
//   }  // namespace
//   }  // namespace velmorin::locale_harness
//
// A locale without a row is skipped while its data file is still empty and fails once it holds
// texts. See i18n/README.md.

#include "core/localization/app_locale.h"
#include "core/localization/rich_text.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace velmorin::locale_harness {

/// A builder's expected text for the given named arguments (read through the key table).
struct BuilderCase {
  QString key;
  QVariantMap args;
  QString expected;
};

/// A rich text's expected pieces when each link argument is `linkTo(<argument name>)`: the link
/// of a link piece is the argument's name ("tap", "tos", "privacy"), a plain piece has none.
struct RichCase {
  QString key;
  RichText expected;
};

/// A rule over the locale's own texts (the keys equal to English are exempt, and the texts of the
/// build settings such as the support e-mail address are removed before the check). Builders are
/// checked with every argument empty, rich texts as their plain text.
struct CharRule {
  enum class Mode { forbidden, required };
  Mode mode;
  QString pattern;  // a regular expression (QRegularExpression syntax)
  QString why;      // shown when the rule fails
  QStringList exceptKeys;
};

/// No text of the locale matches `pattern` (e.g. "[0-9]" for a locale with digits of its own).
CharRule forbid(QString pattern, QString why, QStringList exceptKeys = {});
/// Every text of the locale matches `pattern` somewhere (e.g. its script's letters).
CharRule require(QString pattern, QString why, QStringList exceptKeys = {});

/// Everything the locale tests check of one locale beyond what holds for all of them.
struct LocaleRow {
  AppLocale locale;
  /// Exactly the keys whose text equals English (general.appTitle and the empty
  /// settings.experimental are always equal and need not be listed).
  QStringList sameAsEnglish;
  std::vector<BuilderCase> builders;
  std::vector<RichCase> richTexts;
  std::vector<CharRule> rules;
  /// Keys whose number of line breaks may differ from English (normally none).
  QStringList lineBreaksDiffer;
  /// Keys whose fixed text may start or end with a blank (normally none).
  QStringList blanksAtEnds;
};

/// Registers a row; call it once per locale from a namespace-scope initialiser.
bool addRow(LocaleRow row);
/// The row of `locale`, or null.
const LocaleRow* rowFor(AppLocale locale);
/// Locales that were registered more than once (a mistake the tests report).
QList<AppLocale> duplicateRows();

}  // namespace velmorin::locale_harness
