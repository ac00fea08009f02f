// What every locale root shares: lookup, fallback to English, the typed tree of the locale's
// classes and the writing direction.

#include "core/localization/current_translations.h"
#include "core/localization/hand_table.h"
#include "core/localization/translation_table.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"
#include "i18n/member_checks.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <typeinfo>

namespace velmorin {
namespace {

std::vector<std::shared_ptr<const Translations>> everyRoot() {
  std::vector<std::shared_ptr<const Translations>> roots;
  for (AppLocale locale : AppLocaleUtils::instance().locales())
    roots.push_back(buildTranslations(locale));
  return roots;
}

std::string code(const Translations& t) { return languageCode(t.locale()).toStdString(); }

TEST(LocaleCoreLookup, MissesAndTheEmptyTextInEveryLocale) {
  for (const auto& t : everyRoot()) {
    for (const char* miss : {"general", "settings.general", "General.appTitle",
                             "general.appTitle.extra", "general.appTitle ", ""}) {
      EXPECT_FALSE((*t)[miss]) << code(*t) << ": " << miss;
    }
    const auto empty = (*t)["settings.experimental"];
    ASSERT_TRUE(empty) << code(*t);
    EXPECT_EQ(empty->kind(), TranslationValue::Kind::text);
    EXPECT_EQ(empty->text(), QString());
    EXPECT_EQ((*t)["general.appTitle"]->text(), "VelmorinVPN") << code(*t);
  }
}

TEST(LocaleCoreLookup, EachLookupGivesANewBuilderThatOutlivesItsRoot) {
  for (const auto& root : everyRoot()) {
    std::optional<TranslationValue> first = (*root)["account.lastActivityMinutes"];
    const auto second = (*root)["account.lastActivityMinutes"];
    const QString typed = root->account().lastActivityMinutes(5);
    ASSERT_TRUE(first && second);
    EXPECT_NE(&*first, &*second);
    EXPECT_EQ(first->build(QVariantMap{{"n", 5}}), typed) << code(*root);
    EXPECT_EQ(second->build(QVariantList{5}), typed) << code(*root);
  }
  auto root = buildTranslations(AppLocale::ja);
  const auto builder = (*root)["bootstrap.steps.stage"];
  const QString expected = root->bootstrap().steps().stage(2, "x");
  root.reset();
  EXPECT_EQ(builder->build(QVariantMap{{"n", 2}, {"title", "x"}}), expected);
}

// A locale root over its own table, to show what the locale's own texts and English each give.
struct OwnTable {
  i18n_test::HandTable hand;
  const i18n::LocaleTable& table = hand.table();
  OwnTable() {
    using T = i18n_test::HandTable;
    hand.set(u"general.appTitle", {T::literal("Velmorin Ω")})
        .set(u"appUpdate.updateMsg",
             {T::literal("«"), T::ref(u"general.appTitle"), T::literal("» جديد")});
  }
};

class OwnRoot final : public Translations {
 public:
  explicit OwnRoot(const i18n::LocaleTable& table) : Translations(AppLocale::ar, table) {}
};

TEST(LocaleCoreLookup, TheLinkedTextReadsTheLocalesOwnProductName) {
  static const OwnTable own;
  const OwnRoot t(own.table);
  EXPECT_EQ(t.appUpdate().updateMsg(), "«Velmorin Ω» جديد");
  EXPECT_EQ(t["appUpdate.updateMsg"]->text(), "«Velmorin Ω» جديد");
  // Every generated root builds it from its own product name.
  for (const auto& root : everyRoot()) {
    EXPECT_TRUE(root->appUpdate().updateMsg().contains(root->general().appTitle())) << code(*root);
    EXPECT_EQ((*root)["appUpdate.updateMsg"]->text(), root->appUpdate().updateMsg()) << code(*root);
  }
}

TEST(LocaleCoreFallback, ALocaleWithoutTextsAnswersEveryKeyFromEnglish) {
  const Translations english;
  static const i18n::LocaleTable none{nullptr, nullptr, nullptr, nullptr};
  std::vector<std::shared_ptr<const Translations>> empty{std::make_shared<const OwnRoot>(none)};
  for (AppLocale locale : AppLocaleUtils::instance().locales()) {
    if (locale != AppLocale::en && !i18n::localeTable(locale).entries)
      empty.push_back(buildTranslations(locale));
  }
  const QVariantList args{7, "x"};
  const QList<LinkFn> links{linkTo("a"), linkTo("b")};
  for (const auto& t : empty) {
    for (int i = 0; i < i18n::keyCount(); ++i) {
      const TranslationValue mine = t->valueAt(i), en = english.valueAt(i);
      ASSERT_EQ(mine.kind(), en.kind());
      switch (mine.kind()) {
        case TranslationValue::Kind::text:
          EXPECT_EQ(mine.text(), en.text());
          break;
        case TranslationValue::Kind::builder:
          EXPECT_EQ(mine.build(args), en.build(args));
          break;
        case TranslationValue::Kind::rich:
          EXPECT_EQ(mine.buildRich(links), en.buildRich(links));
          break;
      }
    }
  }
}

TEST(LocaleCoreFallback, AMissingKeyFallsBackAloneAndTheRestStayTheLocales) {
  static const OwnTable own;
  const OwnRoot t(own.table);
  EXPECT_EQ(t.general().appTitle(), "Velmorin Ω");
  EXPECT_EQ(t.general().reset(), Translations().general().reset());
  EXPECT_EQ(t["general.reset"]->text(), Translations().general().reset());
}

TEST(LocaleCoreTree, EveryAccessorGivesTheTableTextInEveryLocale) {
  for (const auto& t : everyRoot()) {
    const QList<i18n::MemberReading> readings = i18n::readEveryMember(*t);
    ASSERT_EQ(readings.size(), 560);
    for (const i18n::MemberReading& r : readings) {
      const auto value = (*t)[r.key];
      ASSERT_TRUE(value) << r.key;
      switch (value->kind()) {
        case TranslationValue::Kind::text:
          EXPECT_EQ(r.text, value->text()) << code(*t) << " " << r.key;
          break;
        case TranslationValue::Kind::builder:
          EXPECT_EQ(r.text, value->build(r.args)) << code(*t) << " " << r.key;
          break;
        case TranslationValue::Kind::rich:
          EXPECT_EQ(r.rich, value->buildRich(QList<LinkFn>{linkTo("a"), linkTo("b")}))
              << code(*t) << " " << r.key;
          break;
      }
    }
  }
}

TEST(LocaleCoreTree, NamespacesAreTheLocalesClassesCreatedOncePerRoot) {
  for (const auto& t : everyRoot()) {
    QString suffix = languageCode(t->locale());
    suffix[0] = suffix[0].toUpper();
    const QList<i18n::NamespaceReading> first = i18n::readEveryNamespace(*t);
    const QList<i18n::NamespaceReading> again = i18n::readEveryNamespace(*t);
    ASSERT_EQ(first.size(), 57);
    for (int i = 0; i < first.size(); ++i) {
      EXPECT_EQ(first[i].object, again[i].object) << first[i].path;
      EXPECT_EQ(&first[i].object->root(), t.get()) << first[i].path;
      // The object's own class, whichever accessor created it (mangled name of velmorin::<class>).
      const QString cls = "Translations" + QString::fromLatin1(first[i].className) + suffix;
      EXPECT_EQ(QString::fromLatin1(typeid(*first[i].object).name()),
                "N8velmorin" + QString::number(cls.size()) + cls + "E")
          << code(*t) << " " << first[i].path;
    }
    const auto other = buildTranslations(t->locale());
    EXPECT_NE(&other->settings(), &t->settings());
    EXPECT_NE(&other->settings().vpnExceptions(), &t->settings().vpnExceptions());
  }
}

TEST(LocaleCoreTree, TypedAndEnglishAccessorsShareTheObjects) {
  // Read through the English accessors first, then through the locale's typed ones.
  const auto ar = TranslationsAr::build();
  const Translations& base = *ar;
  const TranslationsSettingsVpnExceptionsEn& viaBase = base.settings().vpnExceptions();
  const TranslationsSettingsVpnExceptionsAr& typed = ar->settings().vpnExceptions();
  EXPECT_EQ(static_cast<const TranslationNamespace*>(&viaBase),
            static_cast<const TranslationNamespace*>(&typed));
  EXPECT_EQ(&ar->settings().general().themeModes(), &base.settings().general().themeModes());
  EXPECT_EQ(&ar->bootstrap().stepError(), &base.bootstrap().stepError());
  EXPECT_EQ(typed.tileSubtitleSummary("3", "0"),
            (*ar)["settings.vpnExceptions.tileSubtitleSummary"]->build(QVariantList{"3", "0"}));
}

TEST(LocaleCoreDirection, SwitchingToArFaOrUrLaysOutRightToLeft) {
  CurrentTranslations& current = CurrentTranslations::instance();
  const auto before = current.root();
  for (AppLocale locale : AppLocaleUtils::instance().locales()) {
    current.setRoot(buildTranslations(locale));
    const bool rtl = locale == AppLocale::ar || locale == AppLocale::fa || locale == AppLocale::ur;
    EXPECT_EQ(QGuiApplication::layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight)
        << languageCode(locale).toStdString();
  }
  current.setRoot(buildTranslations(AppLocale::en));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  current.setRoot(before);
}

}  // namespace
}  // namespace velmorin
