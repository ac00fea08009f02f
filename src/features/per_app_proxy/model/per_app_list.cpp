#include "features/per_app_proxy/model/per_app_list.h"

#include <QSet>

#include <algorithm>

namespace velmorin {

namespace {

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

}  // namespace

QList<InstalledPackageInfo> filterPackages(const QList<InstalledPackageInfo>& packages,
                                           bool showSystemApps, const QString& query) {
  const bool blank = isBlank(query);
  if (showSystemApps && blank) return packages;
  const QString needle = query.toLower();
  QList<InstalledPackageInfo> out;
  for (const auto& p : packages) {
    if (p.isSystemApp && !showSystemApps) continue;
    if (!blank && !p.name.toLower().contains(needle)) continue;
    out.append(p);
  }
  return out;
}

PerAppSections arrangeSections(const QList<InstalledPackageInfo>& filtered,
                               const QStringList& selection, const QString& query) {
  PerAppSections sections;
  QSet<QString> shown;
  const QSet<QString> chosen(selection.begin(), selection.end());
  for (const auto& p : filtered) {
    shown.insert(p.packageName);
    (chosen.contains(p.packageName) ? sections.selected : sections.others).append(p);
  }
  const bool blank = isBlank(query);
  const QString needle = query.toLower();
  for (const QString& entry : selection) {
    if (shown.contains(entry)) continue;
    if (!blank && !entry.toLower().contains(needle)) continue;
    shown.insert(entry);  // an entry stored twice is listed once
    sections.selected.append(
        InstalledPackageInfo{.packageName = entry, .name = entry, .isSystemApp = false});
  }
  // Equal names follow their file names, so that the rows keep one order between rebuilds.
  const auto order = [](const InstalledPackageInfo& a, const InstalledPackageInfo& b) {
    if (byName(a, b)) return true;
    if (byName(b, a)) return false;
    return a.packageName < b.packageName;
  };
  std::sort(sections.selected.begin(), sections.selected.end(), order);
  std::sort(sections.others.begin(), sections.others.end(), order);
  return sections;
}

bool byName(const InstalledPackageInfo& a, const InstalledPackageInfo& b) {
  // QString's operator< compares UTF-16 code units; a prefix is less than its extensions.
  return a.name.toLower() < b.name.toLower();
}

QStringList toggledSelection(QStringList selection, const QString& packageName) {
  if (selection.contains(packageName))
    selection.removeAll(packageName);
  else
    selection.append(packageName);
  return selection;
}

}  // namespace velmorin
