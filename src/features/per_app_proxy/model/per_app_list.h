#pragma once

#include "features/per_app_proxy/model/installed_package_info.h"

#include <QList>
#include <QStringList>

namespace velmorin {

/// The programs the page lists: system programs only while they are shown, and with a query
/// that is not blank only those whose display name contains it (case ignored). The file name
/// is not searched.
QList<InstalledPackageInfo> filterPackages(const QList<InstalledPackageInfo>& packages,
                                           bool showSystemApps, const QString& query);

/// The page's two sections, each sorted byName (equal names by file name).
struct PerAppSections {
  QList<InstalledPackageInfo> selected;
  QList<InstalledPackageInfo> others;
};

/// Splits the filtered programs by membership in `selection`. Every selected entry that is
/// none of the filtered programs (not running, or hidden by the system filter) joins the
/// selected ones under its file name, unless a non-blank query misses that file name.
PerAppSections arrangeSections(const QList<InstalledPackageInfo>& filtered,
                               const QStringList& selection, const QString& query);

/// The order of the sections: lower-cased names by UTF-16 code units, a prefix first.
bool byName(const InstalledPackageInfo& a, const InstalledPackageInfo& b);

/// `selection` without every `packageName` when it holds it, else with it appended.
QStringList toggledSelection(QStringList selection, const QString& packageName);

}  // namespace velmorin
