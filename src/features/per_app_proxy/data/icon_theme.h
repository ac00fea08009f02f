#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace velmorin {

/// The application icons of a freedesktop icon theme, its parent themes and "hicolor", then
/// the plain pixmap folders. Built once per lookup run: it lists the application folders of
/// every theme up front, so each lookup is a hash probe.
class IconThemeIndex {
 public:
  /// `roots`: icon theme roots, most important first (~/.icons, <data dir>/icons ...);
  /// `pixmapDirs`: folders searched last; `size`: the wanted size in pixels.
  IconThemeIndex(const QStringList& roots, const QStringList& pixmapDirs, const QString& theme,
                 int size);

  /// The file of the icon `iconName` (a theme name, or an absolute path that exists), or empty.
  QString find(const QString& iconName) const;

 private:
  /// Adds the application folders of theme `name`, nearest size first; gives its parents.
  QStringList addTheme(const QStringList& roots, const QString& name, int size);
  void addFolder(const QString& folder);

  QHash<QString, QString> files_;  // icon name -> best file
};

}  // namespace velmorin
