#include "core/localization/current_translations.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"
#include "core/state/presentation/view_model.h"
#include "support/wait.h"

#include <QColor>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmorin {
namespace {

constexpr char kWindow[] = R"(
import QtQuick
import QtQuick.Controls
import Velmorin
ThemedWindow {
    width: 480; height: 1400; visible: true
    function setMode(mode) { Theme.setMode(mode) }
    LocalePrefTile { objectName: "tile" }
    Label { objectName: "themeText"; color: Theme.colors.onSurface }
}
)";

using prefs_test::run;

class I18nLocalePicker : public prefs_test::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    container_ = i18n_test::containerWithStoreIn(dir.path());
    following_ = followTranslations(*container_);
    installProviderContainer(engine_, *container_);
    engine_.addImportPath(QStringLiteral("qrc:/"));
    engine_.loadData(kWindow);
    ASSERT_EQ(engine_.rootObjects().size(), 1);
    window_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().first());
    ASSERT_TRUE(window_);
    tile_ = window_->findChild<QQuickItem*>("tile");
    dialog_ = window_->findChild<QObject*>("localePickerDialog");
    ASSERT_TRUE(tile_ && dialog_);
  }
  void TearDown() override {
    CurrentTranslations::instance().setRoot(Translations::build());
    PrefsFixture::TearDown();
  }
  void choose(AppLocale locale) {
    run(container_->notifier(localePreferencesProvider).changeLocale(locale));
  }
  QString chosen() { return languageCode(container_->read(localePreferencesProvider)); }

  void openDialog() {
    QMetaObject::invokeMethod(tile_, "clicked");
    ASSERT_TRUE(test::waitUntil([&] { return dialog_->property("opened").toBool(); }));
  }
  QQuickItem* row(const char* code) {
    auto* list = window_->findChild<QQuickItem*>("localeList");
    for (QQuickItem* r : list->property("contentItem").value<QQuickItem*>()->childItems()) {
      if (r->objectName() == QLatin1String("locale_") + QLatin1String(code)) return r;
    }
    return nullptr;
  }
  QString text(const char* name) {
    return window_->findChild<QQuickItem*>(name)->property("text").toString();
  }

  std::unique_ptr<ProviderContainer> container_;
  ProviderSubscription following_;
  QQmlApplicationEngine engine_;
  QQuickWindow* window_ = nullptr;
  QQuickItem* tile_ = nullptr;
  QObject* dialog_ = nullptr;
};

TEST_F(I18nLocalePicker, ListsTheLanguagesInOrderWithTheCurrentOneMarked) {
  choose(AppLocale::de);
  EXPECT_EQ(text("localeTileTitle"), "Sprache der Oberfläche");
  EXPECT_EQ(text("localeTileSubtitle"), "Deutsch");
  openDialog();
  QList<QQuickItem*> rows;
  auto* list = window_->findChild<QQuickItem*>("localeList");
  for (QQuickItem* r : list->property("contentItem").value<QQuickItem*>()->childItems()) {
    if (r->objectName().startsWith("locale_")) rows << r;
  }
  std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
  QStringList names;
  for (QQuickItem* r : rows) names << r->property("text").toString();
  EXPECT_EQ(names.mid(0, 4), (QStringList{"English", "العربية", "বাংলা", "Deutsch"}));
  EXPECT_EQ(rows.size(), 22);
  EXPECT_EQ(names.last(), "中文 (简体)");
  for (QQuickItem* r : rows)
    EXPECT_EQ(r->property("checked").toBool(), r->objectName() == "locale_de");
  EXPECT_FALSE(row("en")->property("mirrored").toBool());

  choose(AppLocale::fa);
  EXPECT_TRUE(row("en")->property("mirrored").toBool());
  EXPECT_TRUE(row("fa")->property("checked").toBool());
  EXPECT_EQ(text("localeTileSubtitle"), "فارسی");
}

TEST_F(I18nLocalePicker, ChoosingTheMarkedRowDoesNothingAnotherRowSwitchesAndStores) {
  choose(AppLocale::en);
  openDialog();
  QMetaObject::invokeMethod(row("en"), "clicked");
  EXPECT_TRUE(dialog_->property("visible").toBool());
  EXPECT_TRUE(row("en")->property("checked").toBool());

  QMetaObject::invokeMethod(row("ar"), "clicked");
  EXPECT_EQ(chosen(), "ar");
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(text("localeTileSubtitle"), "العربية");
  EXPECT_TRUE(test::waitUntil([&] { return !dialog_->property("visible").toBool(); }));
  EXPECT_TRUE(test::waitUntil([&] { return load()->getString("locale") == "ar"; }));
}

// The tile draws in the theme's colours as the other settings tiles do, also in the light theme.
TEST_F(I18nLocalePicker, TheTileUsesTheThemesTextColour) {
  const auto colour = [&](const char* name) {
    return window_->findChild<QQuickItem*>(name)->property("color").value<QColor>();
  };
  EXPECT_EQ(colour("localeTileTitle"), colour("themeText"));
  EXPECT_EQ(window_->findChild<QQuickItem*>("localeTileSubtitle")->property("opacity").toReal(),
            1.0);
}

TEST_F(I18nLocalePicker, DismissingChoosesNothing) {
  const QString before = chosen();
  window_->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  openDialog();
  // The keyboard stays among the dialog's rows.
  auto* rows = dialog_->property("contentItem").value<QQuickItem*>();
  const auto focusInDialog = [&] {
    for (QQuickItem* i = window_->activeFocusItem(); i; i = i->parentItem())
      if (i == rows) return true;
    return false;
  };
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(window_, i == 3 ? Qt::Key_Backtab : Qt::Key_Tab);
    EXPECT_TRUE(focusInDialog()) << i;
  }
  QTest::keyClick(window_, Qt::Key_Escape);
  EXPECT_TRUE(test::waitUntil([&] { return !dialog_->property("visible").toBool(); }));

  openDialog();
  QTest::mouseClick(window_, Qt::LeftButton, {}, QPoint(5, 5));  // outside the dialog
  EXPECT_TRUE(test::waitUntil([&] { return !dialog_->property("visible").toBool(); }));
  EXPECT_EQ(chosen(), before);
  EXPECT_FALSE(load()->containsKey("locale"));
}

TEST_F(I18nLocalePicker, TheTileReadsInTheThemeItWasSwitchedTo) {
  for (const char* mode : {"dark", "light", "black", "light"}) {
    QMetaObject::invokeMethod(window_, "setMode", Q_ARG(QVariant, QString::fromLatin1(mode)));
    QCoreApplication::processEvents();
    const QColor page = window_->property("color").value<QColor>();
    for (const char* name : {"localeTileTitle", "localeTileSubtitle"}) {
      auto* label = window_->findChild<QQuickItem*>(name);
      ASSERT_TRUE(label);
      const QColor text = label->property("color").value<QColor>();
      // Both far from the page's colour: the lightness of text and page differ by half or more.
      EXPECT_GT(std::abs(text.lightnessF() - page.lightnessF()), 0.5)
          << mode << " " << name << " " << text.name().toStdString() << " on "
          << page.name().toStdString();
    }
  }
}

}  // namespace
}  // namespace velmorin
