// Checks every locale against its row of the locale table (locale_harness.h).

#include "core/localization/locale_harness.h"
#include "core/localization/translation_table.h"
#include "core/localization/translations.h"

#include "build_settings.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace velmorin::locale_harness {
namespace {

bool holdsTexts(AppLocale locale) { return i18n::localeTable(locale).entries != nullptr; }

bool ownsKey(AppLocale locale, int index) {
  const i18n::LocaleTable& table = i18n::localeTable(locale);
  return table.holds(index);
}

std::string name(AppLocale locale) { return languageCode(locale).toStdString(); }

/// A value as one text: builders with every argument empty, rich texts as plain text.
QString flatText(const TranslationValue& value) {
  switch (value.kind()) {
    case TranslationValue::Kind::text:
      return value.text();
    case TranslationValue::Kind::builder:
      return value.build(QVariantList(value.argumentNames().size(), QString()));
    case TranslationValue::Kind::rich:
      return plainText(value.buildRich(QList<LinkFn>{}));
  }
  return {};
}

QString withoutSettings(QString text) {
  for (const char* setting : {settings::kSupportEmail, settings::kExampleDomain,
                              settings::kExampleIpv4, settings::kExampleEmail}) {
    text.remove(QString::fromUtf8(setting));
  }
  return text;
}

/// A value compared across locales: builders and rich texts for the same sample arguments.
QString comparable(const TranslationValue& value) {
  switch (value.kind()) {
    case TranslationValue::Kind::text:
      return value.text();
    case TranslationValue::Kind::builder: {
      QVariantMap args;
      for (const QString& arg : value.argumentNames()) args.insert(arg, "<" + arg + ">");
      return value.build(args);
    }
    case TranslationValue::Kind::rich: {
      QMap<QString, LinkFn> links;
      for (const QString& arg : value.argumentNames()) links.insert(arg, linkTo(arg));
      QString out;
      for (const RichSpan& span : value.buildRich(links))
        out += span.link.isEmpty() ? span.text : "[" + span.text + "](" + span.link + ")";
      return out;
    }
  }
  return {};
}

QString key(int index) { return QString::fromLatin1(i18n::keyInfo(index).key); }

class LocaleCoreRows : public ::testing::TestWithParam<AppLocale> {
 protected:
  const Translations english_;
};

// The locale's row as `row`. A locale with neither a row nor texts is skipped; one with texts but
// no row fails.
#define LOCALE_ROW_OR_SKIP(row)                                                           \
  const LocaleRow* row = rowFor(GetParam());                                              \
  if (!row && !holdsTexts(GetParam()))                                                    \
    GTEST_SKIP() << name(GetParam()) << " holds no texts and no row";                     \
  ASSERT_TRUE(row) << name(GetParam())                                                    \
                   << " holds texts but has no row: add tests/core/localization/locales/" \
                   << name(GetParam()) << "_row.cpp (see i18n/README.md)"

TEST_P(LocaleCoreRows, HoldsEveryKeyWithTheKindAndArgumentsOfEnglish) {
  LOCALE_ROW_OR_SKIP(row);
  const auto t = buildTranslations(GetParam());
  int missing = 0;
  for (int i = 0; i < i18n::keyCount(); ++i) {
    if (!ownsKey(GetParam(), i)) {
      if (++missing <= 10) ADD_FAILURE() << name(GetParam()) << " lacks " << key(i).toStdString();
      continue;
    }
    const TranslationValue mine = t->valueAt(i), en = english_.valueAt(i);
    ASSERT_EQ(mine.kind(), en.kind()) << key(i).toStdString();
    ASSERT_EQ(mine.argumentNames(), en.argumentNames()) << key(i).toStdString();
    // Every argument shows in the text.
    const QString text = comparable(mine);
    for (const QString& arg : mine.argumentNames()) {
      EXPECT_TRUE(text.contains("<" + arg + ">") || text.contains("](" + arg + ")"))
          << key(i).toStdString() << " drops " << arg.toStdString() << ": " << text.toStdString();
    }
  }
  EXPECT_EQ(missing, 0) << name(GetParam()) << " lacks " << missing << " of " << i18n::keyCount()
                        << " keys";
}

TEST_P(LocaleCoreRows, RowNamesOnlyRealKeys) {
  LOCALE_ROW_OR_SKIP(row);
  QStringList named = row->sameAsEnglish + row->lineBreaksDiffer + row->blanksAtEnds;
  for (const BuilderCase& c : row->builders) named << c.key;
  for (const RichCase& c : row->richTexts) named << c.key;
  for (const CharRule& rule : row->rules) {
    named << rule.exceptKeys;
    EXPECT_TRUE(QRegularExpression(rule.pattern).isValid()) << rule.pattern.toStdString();
  }
  for (const QString& k : named)
    EXPECT_GE(i18n::findKey(k), 0) << "no such key: " << k.toStdString();
  EXPECT_FALSE(duplicateRows().contains(GetParam())) << name(GetParam()) << " has two rows";
}

TEST_P(LocaleCoreRows, TextsEqualToEnglishAreExactlyTheListedOnes) {
  LOCALE_ROW_OR_SKIP(row);
  const auto t = buildTranslations(GetParam());
  QSet<QString> expected(row->sameAsEnglish.begin(), row->sameAsEnglish.end());
  expected << "general.appTitle"
           << "settings.experimental";
  QSet<QString> equal;
  for (int i = 0; i < i18n::keyCount(); ++i) {
    if (ownsKey(GetParam(), i) && comparable(t->valueAt(i)) == comparable(english_.valueAt(i)))
      equal << key(i);
  }
  for (const QString& k : equal - expected)
    ADD_FAILURE() << k.toStdString() << " is English but not listed";
  for (const QString& k : expected - equal) {
    if (ownsKey(GetParam(), i18n::findKey(k)))
      ADD_FAILURE() << k.toStdString() << " is listed but not English";
  }
}

TEST_P(LocaleCoreRows, BuildersGiveTheirTextsForGivenArguments) {
  LOCALE_ROW_OR_SKIP(row);
  const auto t = buildTranslations(GetParam());
  for (const BuilderCase& c : row->builders) {
    const auto value = (*t)[c.key];
    ASSERT_TRUE(value && value->kind() == TranslationValue::Kind::builder) << c.key.toStdString();
    EXPECT_EQ(value->build(c.args), c.expected) << c.key.toStdString();
  }
  for (const RichCase& c : row->richTexts) {
    const auto value = (*t)[c.key];
    ASSERT_TRUE(value && value->kind() == TranslationValue::Kind::rich) << c.key.toStdString();
    QMap<QString, LinkFn> links;
    for (const QString& arg : value->argumentNames()) links.insert(arg, linkTo(arg));
    const RichText rich = value->buildRich(links);
    EXPECT_EQ(rich, c.expected) << c.key.toStdString() << ": " << plainText(rich).toStdString();
  }
}

TEST_P(LocaleCoreRows, TextsFollowTheLocaleCharacterRules) {
  LOCALE_ROW_OR_SKIP(row);
  const auto t = buildTranslations(GetParam());
  const QSet<QString> english(row->sameAsEnglish.begin(), row->sameAsEnglish.end());
  for (int i = 0; i < i18n::keyCount(); ++i) {
    if (!ownsKey(GetParam(), i)) continue;
    const QString k = key(i);
    const TranslationValue value = t->valueAt(i);
    const QString text = flatText(value);
    if (!row->lineBreaksDiffer.contains(k)) {
      EXPECT_EQ(text.count('\n'), flatText(english_.valueAt(i)).count('\n'))
          << k.toStdString() << " line breaks";
    }
    if (value.kind() == TranslationValue::Kind::text && !text.isEmpty() &&
        !row->blanksAtEnds.contains(k)) {
      EXPECT_FALSE(text.front().isSpace() || text.back().isSpace())
          << k.toStdString() << " starts or ends with a blank: \"" << text.toStdString() << "\"";
    }
    if (english.contains(k) || k == "general.appTitle") continue;
    const QString checked = withoutSettings(text);
    if (checked.isEmpty()) continue;
    for (const CharRule& rule : row->rules) {
      if (rule.exceptKeys.contains(k)) continue;
      const QRegularExpressionMatch m = QRegularExpression(rule.pattern).match(checked);
      if (rule.mode == CharRule::Mode::forbidden) {
        EXPECT_FALSE(m.hasMatch())
            << k.toStdString() << " holds \"" << m.captured().toStdString()
            << "\": " << rule.why.toStdString() << " (" << checked.toStdString() << ")";
      } else {
        EXPECT_TRUE(m.hasMatch()) << k.toStdString() << ": " << rule.why.toStdString() << " ("
                                  << checked.toStdString() << ")";
      }
    }
  }
}

std::vector<AppLocale> otherLocales() {
  std::vector<AppLocale> out;
  for (AppLocale locale : AppLocaleUtils::instance().locales()) {
    if (locale != AppLocale::en) out.push_back(locale);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(LocaleCore, LocaleCoreRows, ::testing::ValuesIn(otherLocales()),
                         [](const ::testing::TestParamInfo<AppLocale>& info) {
                           return name(info.param);
                         });

}  // namespace
}  // namespace velmorin::locale_harness
