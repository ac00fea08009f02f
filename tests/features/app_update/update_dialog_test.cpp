#include "core/state/presentation/view_model.h"
#include "core/widget/dialog_key.h"
#include "core/widget/view_context.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/app_update/widget/new_version_dialog.h"
#include "support/qml_page.h"
#include "support/recording_opener.h"
#include "support/wait.h"
#include "update_test_support.h"
#include "utils/uri_utils.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

namespace velmorin {
namespace {

using namespace update_test;

const QString kAssetName = QStringLiteral("VelmorinVPN-1.43.0-x86_64.AppImage");

// The dialog as the shell shows it: a window with its overlay, the view models bound to the
// fixture's container; the installer comes from the update host.
class UpdateDialog : public UpdateFixture {
 protected:
  static void SetUpTestSuite() { QQuickStyle::setStyle(QStringLiteral("Material")); }

  void SetUp() override {
    UpdateFixture::SetUp();
    marker = dir.filePath("installer-ran");
    installProviderContainer(engine, *container);
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import Velmorin
ThemedWindow { width: 600; height: 600; visible: true; AppOverlay { objectName: "overlay" } })",
                      QUrl(QStringLiteral("qrc:/test/UpdateDialogProbe.qml")));
    window.reset(component.create());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    context = qobject_cast<ViewContext*>(item("overlay")->property("context").value<QObject*>());
    ASSERT_TRUE(context);
  }
  void TearDown() override {
    window.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join('\n').toStdString();
    UpdateFixture::TearDown();
  }

  /// An installer that records its arguments and ends with `exitCode`.
  QByteArray script(int exitCode) const {
    return "#!/bin/sh\necho \"$@\" > '" + marker.toUtf8() +
           "'\necho 'installer says no' >&2\nexit " + QByteArray::number(exitCode) + "\n";
  }
  QString installer() { return downloads().filePath("velmorinvpn-update-43.AppImage"); }

  void show(RemoteVersionEntity version) {
    shown = std::make_unique<QCoro::Task<>>(
        NewVersionDialog{"1.0.0", std::move(version)}.show(*context, *container));
    ASSERT_TRUE(test::waitUntil([&] { return item("updateButton") != nullptr; }));
  }
  QObject* item(const QString& name) const {
    auto* w = qobject_cast<QQuickWindow*>(window.get());
    if (!w) return nullptr;
    for (QObject* o : w->findChildren<QObject*>(name)) return o;
    // Popups live under the window's overlay item.
    std::function<QObject*(QQuickItem*)> search = [&](QQuickItem* node) -> QObject* {
      if (node->objectName() == name) return node;
      for (QQuickItem* child : node->childItems())
        if (QObject* found = search(child)) return found;
      return nullptr;
    };
    return search(w->contentItem()->parentItem() ? w->contentItem()->parentItem()
                                                 : w->contentItem());
  }
  QString text(const QString& name) const { return item(name)->property("text").toString(); }
  bool visible(const QString& name) const {
    auto* quickItem = qobject_cast<QQuickItem*>(item(name));
    return quickItem && quickItem->isVisible();
  }
  void click(const QString& name) { ASSERT_TRUE(QMetaObject::invokeMethod(item(name), "clicked")); }
  bool dialogOpen() const { return NewVersionDialog::dialogKey().isMounted(); }
  QStringList toasts() const {
    QStringList list;
    for (const auto& t : context->toasts().toasts()) list << t.message;
    return list;
  }

  test::WarningCollector warnings;
  test::RecordingOpener opener;
  QString marker;
  QQmlEngine engine;
  std::unique_ptr<QObject> window;
  ViewContext* context = nullptr;
  std::unique_ptr<QCoro::Task<>> shown;
};

TEST_F(UpdateDialog, ASignedInstallerRunsSilentlyAndItsSuccessEndsTheClient) {
  peer->putSignedFile(kAssetName, script(0), key, 43);
  RemoteVersionEntity version = release(43, kAssetName);
  version.releaseNotes = "- Faster\nImprovements";
  show(version);
  EXPECT_EQ(text("updateMessage"),
            "A new version of VelmorinVPN is available. Would you like to update now?");
  EXPECT_EQ(text("newVersionLine"), "New Version: 1.43.0");
  EXPECT_EQ(text("updateButton"), "Update Now");
  EXPECT_TRUE(visible("laterButton"));
  EXPECT_TRUE(visible("releaseNotes"));

  click("updateButton");
  ASSERT_TRUE(test::waitUntil([&] { return !exitCodes->empty(); }));
  EXPECT_EQ(*exitCodes, std::vector<int>{0});
  EXPECT_EQ(readAll(marker).trimmed(), "--silent --start");
  EXPECT_FALSE(QFile::exists(installer())) << "deleted before the end";
  EXPECT_EQ(connection->disconnects, 1);
  EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(UpdateDialog, ATamperedOrFailingInstallerOpensTheUpdatePageInstead) {
  const struct {
    const char* name;
    bool tampered;
    int exitCode;
    const char* logged;
    qint64 signedCode = 43;
  } cases[] = {
      {"tampered", true, 0, "the installer's signature is not valid"},
      {"exit code 3", false, 3, "Installer failed with exit code: 3\ninstaller says no"},
      // An older signed release served as the newer one: refused before it runs.
      {"older release", true, 0, "the release's version code 1 is not newer than this build (1)",
       1},
      // A signature made for another version code than the one it claims does not verify.
      {"version code changed", true, 0, "the installer's signature is not valid", 0},
      // A well signed release that is not the one offered.
      {"other release", true, 0, "the signed version code 44 is not the offered release's (43)",
       44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(marker);
    QFile::remove(installer());
    opener.opened.clear();
    printer->records.clear();
    peer->putSignedFile(kAssetName, script(c.exitCode), key, c.signedCode > 0 ? c.signedCode : 42);
    if (c.signedCode == 0) {
      // The file names the offered 43 while its signature was made for 42.
      const QByteArray text = key.sign(script(c.exitCode), 42);
      peer->putFile(kAssetName + QStringLiteral(".sig"),
                    text.left(text.indexOf('\n') + 1) + "version-code: 43\n");
    } else if (c.tampered && c.signedCode == 43) {
      peer->putFile(kAssetName, script(c.exitCode) + "# one more line\n");
    }
    show(release(43, kAssetName));
    click("updateButton");
    ASSERT_TRUE(test::waitUntil([&] { return !opener.opened.isEmpty(); }));
    EXPECT_EQ(opener.openedTexts(), QStringList{url(kAssetName)});
    EXPECT_TRUE(exitCodes->empty());
    EXPECT_EQ(QFile::exists(marker), !c.tampered) << "a tampered installer never runs";
    if (c.tampered) {
      EXPECT_FALSE(QFile::exists(installer())) << "and is deleted";
    }
    const auto errors = messages("NewVersionDialog", LogSeverity::Error);
    ASSERT_EQ(errors.value(0), "Failed elegant Windows update");
    const LogRecord* record = find("NewVersionDialog", LogSeverity::Error, "Failed elegant");
    ASSERT_TRUE(record && record->error);
    EXPECT_TRUE(record->error.toString().contains(c.logged))
        << record->error.toString().toStdString();
    // A refused installer is gone: the dialog says so and offers the download again.
    EXPECT_TRUE(toasts().contains(
        c.tampered ? "The downloaded update failed its check and was deleted. Download it again."
                   : "Failed to download update. Please check your connection."))
        << toasts().join('\n').toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return visible("updateButton"); })) << "the buttons return";
    EXPECT_EQ(text("updateButton"), c.tampered ? "Update Now" : "Install");
    EXPECT_EQ(text("updateMessage"),
              c.tampered
                  ? "A new version of VelmorinVPN is available. Would you like to update now?"
                  : "The update has been downloaded and is ready to install.");
    click("laterButton");
    ASSERT_TRUE(test::waitUntil([&] { return !dialogOpen(); }));
  }
}

// The update page that could not be opened is named in a toast instead of failing silently.
TEST_F(UpdateDialog, AnUpdatePageThatCannotBeOpenedIsNamed) {
  peer->putSignedFile(kAssetName, script(0), key, 43);
  peer->putFile(kAssetName, script(0) + "# one more line\n");
  opener.works = false;
  show(release(43, kAssetName));
  click("updateButton");
  const QString named =
      "The link could not be opened in a browser. Copy it and open it yourself.\n" +
      url(kAssetName);
  ASSERT_TRUE(test::waitUntil([&] { return toasts().contains(named); }))
      << toasts().join('\n').toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return visible("updateButton"); }));
  click("laterButton");
  ASSERT_TRUE(test::waitUntil([&] { return !dialogOpen(); }));
}

// A partial file of an older build resumed against the changed file gives a mix that fails its
// signature: one fresh download follows, and the installer then runs.
TEST_F(UpdateDialog, AResumeOverAChangedFileDownloadsItOnceMoreAfresh) {
  const QByteArray current = script(0) + "# the current build\n";
  peer->putSignedFile(kAssetName, current, key, 43);
  QDir().mkpath(downloads().path());
  QFile part(installer() + QStringLiteral(".part"));
  ASSERT_TRUE(part.open(QIODevice::WriteOnly));
  part.write(QByteArray(20, '#'));  // the start of another file of the same name
  part.close();
  show(release(43, kAssetName));
  click("updateButton");
  ASSERT_TRUE(test::waitUntil([&] { return !exitCodes->empty() || !opener.opened.isEmpty(); }));
  EXPECT_EQ(*exitCodes, std::vector<int>{0});
  EXPECT_TRUE(opener.opened.isEmpty());
  EXPECT_EQ(readAll(marker).trimmed(), "--silent --start");
}

TEST_F(UpdateDialog, FollowsTheDownloadStateOfItsOwnVersion) {
  RemoteVersionEntity forced = release(43, kAssetName);
  forced.forceUpdate = true;
  show(forced);
  EXPECT_EQ(text("updateMessage"),
            "A critical update is available. Please update the app to continue using it.");
  EXPECT_FALSE(visible("laterButton"));
  EXPECT_FALSE(visible("releaseNotes"));
  QTest::keyClick(qobject_cast<QQuickWindow*>(window.get()), Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialogOpen()) << "a forced update cannot be dismissed";

  downloader().setState(UpdateDownloadState::inProgress(43, 0.125));
  EXPECT_EQ(text("downloadPercent"), "13%");
  EXPECT_TRUE(visible("cancelButton"));
  EXPECT_FALSE(visible("laterButton"));
  downloader().setState(UpdateDownloadState::inProgress(43));
  EXPECT_FALSE(visible("downloadPercent"));
  EXPECT_TRUE(item("downloadProgress")->property("indeterminate").toBool());
  downloader().setState(UpdateDownloadState::ready(42));
  EXPECT_EQ(text("updateButton"), "Update Now") << "another version's installer is not offered";
  downloader().setState(UpdateDownloadState::ready(43));
  EXPECT_EQ(text("updateButton"), "Install");
  downloader().setState(UpdateDownloadState::failed(43));
  EXPECT_EQ(toasts().count("Failed to download update. Please check your connection."), 1);
}

TEST_F(UpdateDialog, LaterPostponesTheReleaseForTheUpdateButton) {
  const RemoteVersionEntity version = release(43, kAssetName);
  show(version);
  auto second = NewVersionDialog{"1.0.0", version}.show(*context, *container);
  EXPECT_EQ(messages("NewVersionDialog", LogSeverity::Warning)
                .count("new version dialog is already open"),
            1);
  EXPECT_EQ(container->read(deferredUpdateProvider), std::nullopt);
  click("laterButton");
  ASSERT_TRUE(test::waitUntil([&] { return container->read(deferredUpdateProvider).has_value(); }));
  EXPECT_EQ(container->read(deferredUpdateProvider), version);
}

}  // namespace
}  // namespace velmorin
