#include "core/localization/current_translations.h"
#include "core/presenter/error_presenter.h"
#include "core/widget/view_context.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "support/qml_page.h"
#include "support/recording_opener.h"
#include "support/shell_stand_in.h"
#include "update_test_support.h"
#include "utils/uri_utils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>

namespace velmorin {
namespace {

using namespace update_test;
using Kind = AppUpdateState::Kind;

class UpdateAboutPage : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    shellStandIn = std::make_unique<test::ShellStandIn>(*container, shell);
    page = std::make_unique<test::QmlPage>(
        *container, "qrc:/Velmorin/features/settings/presentation/AboutPage.qml");
    ASSERT_TRUE(page->isLoaded()) << page->warnings().join('\n').toStdString();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    if (page) {
      page->close();
      EXPECT_TRUE(page->warnings().isEmpty()) << page->warnings().join('\n').toStdString();
    }
    page.reset();
    shellStandIn.reset();
    UpdateFixture::TearDown();
  }
  std::unique_ptr<test::ShellStandIn> shellStandIn;
  void publish(AppUpdateState state) {
    container->notifier(appUpdateNotifierProvider).setState(std::move(state));
  }
  QStringList toasts() const {
    QStringList list;
    for (const auto& t : shell.toasts().toasts()) list << t.message;
    return list;
  }
  void click(const char* name) {
    ASSERT_TRUE(QMetaObject::invokeMethod(page->find(name), "clicked"));
  }

  ViewContext shell{clock};
  test::RecordingOpener opener;
  std::unique_ptr<test::QmlPage> page;
};

TEST_F(UpdateAboutPage, AnswersUpdateChecksOnlyWhileShown) {
  EXPECT_EQ(page->find("versionLabel")->property("text").toString(), "Version 1.0.0");
  EXPECT_TRUE(page->find<QQuickItem>("checkForUpdateTile")->isVisible());
  EXPECT_TRUE(toasts().isEmpty()) << "the state found on opening is not announced";

  publish(AppUpdateState::of(Kind::checking));
  EXPECT_TRUE(page->find("checkForUpdateTile")->property("busy").toBool());
  publish(AppUpdateState::of(Kind::notAvailable));
  EXPECT_FALSE(page->find("checkForUpdateTile")->property("busy").toBool());
  const AppUpdateFailure failure =
      AppUpdateFailure::unexpected(AnyError::of(std::runtime_error("no route")));
  publish(AppUpdateState::failed(failure));
  publish(AppUpdateState::available(release(46, "x.AppImage")));
  const QString shortText =
      ErrorPresenter::presentShortError(CurrentTranslations::instance().t(), failure);
  EXPECT_FALSE(shortText.isEmpty());
  EXPECT_EQ(toasts(), (QStringList{"Already Using The Latest Version", shortText}));
  EXPECT_EQ(shell.toasts().toasts().value(1).kind, ToastKind::error);

  page->close();
  page.reset();
  publish(AppUpdateState::of(Kind::notAvailable));
  EXPECT_EQ(toasts().size(), 2) << "no toast once the page is gone";
}

TEST_F(UpdateAboutPage, CopiesAndOpensWhatItShows) {
  ASSERT_TRUE(QMetaObject::invokeMethod(page->find("copyBuildInfoItem"), "triggered"));
  EXPECT_EQ(QGuiApplication::clipboard()->text().split('\n').size(), 3);
  click("supportEmailTile");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "support@example.com");
  EXPECT_EQ(toasts(), QStringList{"Email copied to clipboard"});
  click("telegramTile");
  click("websiteTile");
  click("supportGroupTile");
  QCoreApplication::processEvents();
  EXPECT_EQ(opener.openedTexts(), (QStringList{"https://t.me/velmorinvpn", "https://velmorin.test",
                                               "https://t.me/velmorinvpn_support"}));
}

// In a right-to-left layout the rows' Latin texts (the web site, the e-mail address) start on the
// right as the Arabic ones do.
TEST_F(UpdateAboutPage, RowsFollowARightToLeftLayout) {
  QQuickItem* root = page->window()->contentItem();
  ASSERT_TRUE(QQmlProperty(root, QStringLiteral("LayoutMirroring.enabled"),
                           qmlContext(page->find("aboutPage")))
                  .write(true));
  QQmlProperty(root, QStringLiteral("LayoutMirroring.childrenInherit"),
               qmlContext(page->find("aboutPage")))
      .write(true);
  const auto titles = page->window()->findChildren<QQuickItem*>(QStringLiteral("aboutTileTitle"));
  ASSERT_FALSE(titles.isEmpty());
  for (QQuickItem* title : titles) {
    SCOPED_TRACE(title->property("text").toString().toStdString());
    EXPECT_EQ(title->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
  }
}

}  // namespace
}  // namespace velmorin
