#include "core/localization/locale_harness.h"

#include <map>

namespace velmorin::locale_harness {
namespace {

struct Registry {
  std::map<AppLocale, LocaleRow> rows;
  QList<AppLocale> duplicates;
};

// Function-local so that rows registered from other files' static initialisers find it built.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

CharRule forbid(QString pattern, QString why, QStringList exceptKeys) {
  return {CharRule::Mode::forbidden, std::move(pattern), std::move(why), std::move(exceptKeys)};
}

CharRule require(QString pattern, QString why, QStringList exceptKeys) {
  return {CharRule::Mode::required, std::move(pattern), std::move(why), std::move(exceptKeys)};
}

bool addRow(LocaleRow row) {
  const AppLocale locale = row.locale;
  if (!registry().rows.emplace(locale, std::move(row)).second) registry().duplicates.append(locale);
  return true;
}

const LocaleRow* rowFor(AppLocale locale) {
  auto it = registry().rows.find(locale);
  return it == registry().rows.end() ? nullptr : &it->second;
}

QList<AppLocale> duplicateRows() { return registry().duplicates; }

}  // namespace velmorin::locale_harness
