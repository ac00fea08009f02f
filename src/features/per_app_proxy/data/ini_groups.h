#pragma once

#include <QHash>
#include <QString>

namespace velmorin {

/// The groups of a freedesktop key file (desktop entries, icon theme indexes):
/// group name -> key -> value. Comments, blank lines and lines outside a group are skipped;
/// values keep their escapes. An unreadable file gives no groups.
using IniGroups = QHash<QString, QHash<QString, QString>>;
IniGroups readIniGroups(const QString& path);

}  // namespace velmorin
