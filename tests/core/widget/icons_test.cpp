// The monochrome icons: AppIcon and the buttons tint every painted pixel of an icon with one
// colour, so a part drawn in a second colour (a white check on a disc) vanishes into the rest.
#include <QColor>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

TEST(UiCommonIcons, EveryIconPaintsInOneColour) {
  static const QRegularExpression paint(
      QStringLiteral(R"re(\b(?:fill|stroke|stop-color|color)\s*(?:=\s*"|:\s*)([^";\s>]+))re"));
  int icons = 0;
  QDirIterator it(QStringLiteral(":/Velmorin/assets/icons"), {QStringLiteral("*.svg")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QSet<QString> colours;
    for (const auto& match : paint.globalMatch(QString::fromUtf8(file.readAll()))) {
      const QString value = match.captured(1);
      if (value == QLatin1String("none") || value == QLatin1String("currentColor")) continue;
      colours << QColor::fromString(value).name();
    }
    EXPECT_LE(colours.size(), 1) << path.toStdString() << ": "
                                 << QStringList(colours.values()).join(' ').toStdString();
    ++icons;
  }
  EXPECT_GT(icons, 50) << "the icons are in the resources";
}

}  // namespace
}  // namespace velmorin
