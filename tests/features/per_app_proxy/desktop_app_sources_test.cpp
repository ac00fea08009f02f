#include "desktop_fixture.h"

#include "features/per_app_proxy/data/desktop_entries.h"

#include <QImage>

namespace velmorin {
namespace {

using per_app_test::DesktopFixture;

TEST(PerAppScan, ListsEachExecutableOnceWithItsDisplayNameAndSystemFlag) {
  DesktopFixture desktop;
  desktop.process("10", "/usr/lib/firefox-esr/firefox-esr");
  desktop.process("9", "/opt/First/Tool.AppImage");  // a lower id wins over 10 and 12
  desktop.process("12", "/home/u/Applications/tool.appimage");
  desktop.process("2");  // a kernel thread: no executable
  desktop.process("11", "/usr/lib/firefox-esr/firefox-esr");
  desktop.process("30", "/usr/sbin/sshd");
  desktop.process("31", "/usr/libexec/at-spi-bus-launcher");
  desktop.process("32", "/usr/sbinx/not-under-sbin");
  desktop.process("40", "/home/u/bin/worker (deleted)");  // replaced since it started
  desktop.process("41", "/home/u/bin/.hidden");
  desktop.process("self", "/usr/bin/ignored");  // not a process folder
  desktop.desktopEntry("firefox-esr",
                       "Name=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\n");
  desktop.desktopEntry("sshd", "Name=   \nExec=sshd\n");  // a blank name does not count
  desktop.desktopEntry("worker", "Name=Night Worker\nExec=env LANG=C worker --serve\n");

  const std::vector<RunningProgram> expected{
      {"/opt/First/Tool.AppImage", "Tool", false},
      {"/usr/lib/firefox-esr/firefox-esr", "Firefox ESR", false},
      {"/usr/sbin/sshd", "sshd", true},
      {"/usr/libexec/at-spi-bus-launcher", "at-spi-bus-launcher", true},
      {"/usr/sbinx/not-under-sbin", "not-under-sbin", false},
      {"/home/u/bin/worker", "Night Worker", false},
      {"/home/u/bin/.hidden", ".hidden", false},
  };
  EXPECT_EQ(scanRunningPrograms(desktop.sources()), expected);
}

TEST(PerAppScan, AProcessRootThatCannotBeListedFails) {
  DesktopFixture desktop;
  EXPECT_THROW(scanRunningPrograms(desktop.sources()), std::runtime_error);
}

TEST(PerAppScan, DesktopEntriesMatchTheirProgramByFileName) {
  DesktopFixture desktop;
  desktop.desktopEntry("a", "Name=Tried\nTryExec=/opt/a/tried\nExec=launcher tried\n");
  desktop.desktopEntry("b", "Name=Quoted\nExec=\"/opt/with space/quoted\" %f\n");
  desktop.write("share/applications/c.desktop",
                "[Desktop Entry]\nType=Link\nName=Link\nExec=linked\n");
  const auto index = DesktopEntryIndex::scan({desktop.path("share")});
  EXPECT_EQ(index.find("/usr/bin/tried").value().name, "Tried");
  EXPECT_FALSE(index.find("/usr/bin/launcher").has_value());
  EXPECT_FALSE(index.find("/usr/bin/linked").has_value());
  EXPECT_EQ(index.find("/opt/with space/quoted").value().name, "Quoted");
}

class PerAppIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop.write("share/icons/Fixture/index.theme",
                  "[Icon Theme]\nName=Fixture\nInherits=Parent\n"
                  "Directories=16x16/apps,48x48/apps,48x48/devices\n"
                  "[16x16/apps]\nSize=16\nContext=Applications\n"
                  "[48x48/apps]\nSize=48\nContext=Applications\n"
                  "[48x48/devices]\nSize=48\nContext=Devices\n");
    desktop.write(
        "share/icons/Parent/index.theme",
        "[Icon Theme]\nName=Parent\nDirectories=apps/64\n[apps/64]\nSize=64\nType=Fixed\n");
    desktop.write("share/icons/hicolor/index.theme",
                  "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n"
                  "[scalable/apps]\nSize=128\nType=Scalable\nMinSize=8\nMaxSize=512\n");
  }

  static QColor colourOf(const QByteArray& png) {
    const QImage image = QImage::fromData(png, "PNG");
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
  }

  DesktopFixture desktop;
};

TEST_F(PerAppIcons, FindsEachIconInTheThemeItsParentsHicolorOrThePixmaps) {
  // The entry's icon, in the size nearest to the wanted one.
  desktop.desktopEntry("browser", "Name=Browser\nExec=browser-bin\nIcon=web-browser\n");
  desktop.png("share/icons/Fixture/16x16/apps/web-browser.png", 16, Qt::red);
  desktop.png("share/icons/Fixture/48x48/apps/web-browser.png", 48, Qt::green);
  // Not an application icon.
  desktop.png("share/icons/Fixture/48x48/devices/printer.png", 48, Qt::red);
  // Named after the file name, in the parent theme, larger than wanted.
  desktop.png("share/icons/Parent/apps/64/Editor.png", 256, Qt::blue);
  // An SVG of the fallback theme.
  desktop.write("share/icons/hicolor/scalable/apps/worker.svg",
                "<svg xmlns='http://www.w3.org/2000/svg' width='128' height='128'>"
                "<rect width='128' height='128' fill='#ffff00'/></svg>");
  desktop.png("share/pixmaps/legacy.png", 32, Qt::magenta);

  const auto icons = extractIcons({"/usr/bin/browser-bin", "/opt/Editor", "/usr/bin/worker",
                                   "/usr/bin/printer", "/usr/bin/legacy", "/usr/bin/none"},
                                  desktop.sources(), 96);

  EXPECT_EQ(QSet<QString>(icons.keyBegin(), icons.keyEnd()),
            (QSet<QString>{"browser-bin", "editor", "worker", "legacy"}));
  EXPECT_EQ(colourOf(icons.value("browser-bin")), QColor(Qt::green));
  EXPECT_EQ(colourOf(icons.value("editor")), QColor(Qt::blue));
  EXPECT_EQ(QImage::fromData(icons.value("editor")).size(), QSize(96, 96));
  EXPECT_EQ(colourOf(icons.value("worker")), QColor(Qt::yellow));
  EXPECT_EQ(colourOf(icons.value("legacy")), QColor(Qt::magenta));
}

TEST_F(PerAppIcons, AnAbsoluteIconPathIsUsedAsItIsAndAnUnreadableFileIsSkipped) {
  desktop.png("elsewhere/logo.png", 40, Qt::darkGreen);
  desktop.desktopEntry(
      "a", "Name=A\nExec=app-a\nIcon=" + desktop.path("elsewhere/logo.png").toUtf8() + "\n");
  desktop.write("share/icons/Fixture/48x48/apps/app-b.png", "not an image");
  const auto icons = extractIcons({"/usr/bin/app-a", "/usr/bin/app-b"}, desktop.sources(), 96);
  EXPECT_EQ(icons.keys(), QStringList{"app-a"});
  EXPECT_EQ(QImage::fromData(icons.value("app-a")).size(), QSize(40, 40));  // never enlarged
}

}  // namespace
}  // namespace velmorin
