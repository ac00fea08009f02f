#include "core/localization/current_translations.h"
#include "core/localization/hand_table.h"
#include "core/localization/translation_table.h"
#include "core/localization/translations.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

namespace velmorin {
namespace {

QStringList gWarnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type != QtDebugMsg && type != QtInfoMsg) gWarnings << msg;
}

// A French root over a hand-made table, so that a change of text is visible.
class FrenchFixture final : public Translations {
 public:
  FrenchFixture() : Translations(AppLocale::fr, table()) {}
  static const i18n::LocaleTable& table() {
    static i18n_test::HandTable t;
    static const bool filled = [] {
      t.set(u"settings.general.locale", {i18n_test::HandTable::literal("Langue de l'interface")});
      return true;
    }();
    (void)filled;
    return t.table();
  }
};

class I18nQml : public ::testing::Test {
 protected:
  void SetUp() override {
    gWarnings.clear();
    previous_ = qInstallMessageHandler(collectWarnings);
  }
  void TearDown() override {
    CurrentTranslations::instance().setRoot(Translations::build());
    qInstallMessageHandler(previous_);
    EXPECT_TRUE(gWarnings.isEmpty()) << gWarnings.join('\n').toStdString();
  }

  std::unique_ptr<QQuickItem> load(const QByteArray& qml) {
    QQmlComponent component(&engine_);
    component.setData(qml, QUrl(QStringLiteral("qrc:/test/I18nProbe.qml")));
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_TRUE(item) << component.errorString().toStdString();
    return item;
  }

  QQmlEngine engine_;
  QtMessageHandler previous_ = nullptr;
};

constexpr char kProbe[] = R"(
import QtQuick
import Velmorin
Item {
    LayoutMirroring.enabled: I18n.rightToLeft
    LayoutMirroring.childrenInherit: true
    property string title: I18n.t.settings.general.locale
    property string stage: I18n.t.bootstrap.steps.stage(3, "VPN core")
    property string named: I18n.build("bootstrap.steps.stage", {n: 4, title: "UI"})
    property string flat: I18n.text("general.toggle.enabled")
    property var rich: I18n.t.intro.termsAndPolicyCaution("terms")
    property string locale: I18n.locale
    property bool hasFlatOnlyPrefix: I18n.t.profile !== undefined
    Row {
        Item { objectName: "first"; width: 10; height: 10 }
        Item { width: 10; height: 10 }
    }
}
)";

TEST_F(I18nQml, BindingsFollowTheCurrentRoot) {
  auto item = load(kProbe);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->property("title").toString(), "Interface language");
  EXPECT_EQ(item->property("stage").toString(), "Stage 3: VPN core");
  EXPECT_EQ(item->property("named").toString(), "Stage 4: UI");
  EXPECT_EQ(item->property("flat").toString(), "Enabled");
  EXPECT_FALSE(item->property("hasFlatOnlyPrefix").toBool());
  const QVariantList rich = item->property("rich").toList();
  ASSERT_EQ(rich.size(), 2);
  EXPECT_EQ(rich[1].toMap().value("text").toString(), "Terms and Conditions");
  EXPECT_EQ(rich[1].toMap().value("link").toString(), "terms");
  EXPECT_EQ(rich[0].toMap().value("link").toString(), "");

  CurrentTranslations::instance().setRoot(std::make_shared<const FrenchFixture>());
  EXPECT_EQ(item->property("title").toString(), "Langue de l'interface");
  EXPECT_EQ(item->property("stage").toString(), "Stage 3: VPN core");  // English behind French
  EXPECT_EQ(item->property("locale").toString(), "fr");
}

TEST_F(I18nQml, ArabicMirrorsTheLayout) {
  auto item = load(kProbe);
  ASSERT_TRUE(item);
  auto* first = item->findChild<QQuickItem*>("first");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->x(), 0);
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);

  CurrentTranslations::instance().setRoot(buildTranslations(AppLocale::ar));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(item->property("locale").toString(), "ar");
  EXPECT_EQ(first->x(), 10);

  CurrentTranslations::instance().setRoot(buildTranslations(AppLocale::de));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(first->x(), 0);
}

}  // namespace
}  // namespace velmorin
