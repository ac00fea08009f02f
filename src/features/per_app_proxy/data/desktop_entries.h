#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmorin {

/// What a desktop entry says about the program it starts.
struct DesktopApp {
  QString name;  // "Name"
  QString icon;  // "Icon": a theme icon name or an absolute file path; may be empty
};

/// The application entries ("<data dir>/applications/**.desktop") of the data dirs, looked up
/// by the file name of the program they start (TryExec, else the first word of Exec after an
/// "env" prefix). Earlier data dirs win, as the desktop's own lookup does.
class DesktopEntryIndex {
 public:
  static DesktopEntryIndex scan(const QStringList& dataDirs);

  /// The entry starting the executable at `path`, if any.
  std::optional<DesktopApp> find(const QString& path) const;

 private:
  QHash<QString, DesktopApp> byProgram_;
};

}  // namespace velmorin
