#include "features/per_app_proxy/model/per_app_list.h"
#include "features/per_app_proxy/model/installed_package_info.h"
#include "features/per_app_proxy/model/per_app_proxy_mode_texts.h"

#include "core/localization/translations.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

QStringList names(const QList<InstalledPackageInfo>& packages) {
  QStringList out;
  for (const auto& p : packages) out << p.name;
  return out;
}

const QList<InstalledPackageInfo> kRunning{
    {"firefox-esr", "Firefox ESR", false},
    {"code", "Visual Editor", false},
    {"sshd", "Secure Shell Daemon", true},
    {"Telegram", "telegram desktop", false},
    {"tele", "Tele", false},
};

TEST(PerAppList, FilteringHidesSystemProgramsAndSearchesDisplayNamesOnly) {
  const struct {
    bool showSystem;
    QString query;
    QStringList expected;
  } cases[] = {
      {true,
       "",
       {"Firefox ESR", "Visual Editor", "Secure Shell Daemon", "telegram desktop", "Tele"}},
      {true,
       "   ",
       {"Firefox ESR", "Visual Editor", "Secure Shell Daemon", "telegram desktop", "Tele"}},
      {false, "", {"Firefox ESR", "Visual Editor", "telegram desktop", "Tele"}},
      {false, "EDIT", {"Visual Editor"}},
      {false, "code", {}},    // the file name is not searched
      {false, "daemon", {}},  // hidden system program
      {true, "daemon", {"Secure Shell Daemon"}},
      {false, "tele", {"telegram desktop", "Tele"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.toStdString() + (c.showSystem ? " +system" : ""));
    EXPECT_EQ(names(filterPackages(kRunning, c.showSystem, c.query)), c.expected);
  }
}

TEST(PerAppList, SelectedProgramsLeadAndSelectedEntriesThatDoNotShowStillDo) {
  const auto filtered = filterPackages(kRunning, false, "");
  // "sshd" is hidden by the system filter, "gone.bin" does not run: both stay among the
  // selected under their file names; "Tele" sorts before its extension "telegram desktop".
  const QStringList selection{"Telegram", "sshd", "gone.bin", "code"};
  const auto sections = arrangeSections(filtered, selection, "");
  EXPECT_EQ(names(sections.selected),
            (QStringList{"gone.bin", "sshd", "telegram desktop", "Visual Editor"}));
  EXPECT_EQ(names(sections.others), (QStringList{"Firefox ESR", "Tele"}));
  EXPECT_EQ(sections.selected[1], (InstalledPackageInfo{"sshd", "sshd", false}));

  // A query drops a not-shown entry whose file name misses it, and keeps one that matches.
  const auto searched = arrangeSections(filterPackages(kRunning, false, "GONE"), selection, "GONE");
  EXPECT_EQ(names(searched.selected), QStringList{"gone.bin"});
  EXPECT_TRUE(searched.others.isEmpty());
}

TEST(PerAppList, SortingComparesLowerCasedNamesByCodeUnits) {
  QList<InstalledPackageInfo> packages{{"b", "beta", false},
                                       {"B", "Be", false},
                                       {"u", "\u00e9clair", false},
                                       {"z", "Zed", false},
                                       {"a", "alpha", false}};
  const auto sections = arrangeSections(packages, {}, "");
  EXPECT_EQ(names(sections.others), (QStringList{"alpha", "Be", "beta", "Zed", "\u00e9clair"}));
}

TEST(PerAppList, TogglingAddsAtTheEndOrRemovesEveryCopy) {
  EXPECT_EQ(toggledSelection({"a", "b"}, "c"), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(toggledSelection({"a", "b", "a"}, "a"), QStringList{"b"});
  EXPECT_EQ(toggledSelection({"A"}, "a"), (QStringList{"A", "a"}));  // case counts
}

TEST(PerAppList, ProgramRecordWritesItsJsonAndReadableForm) {
  const InstalledPackageInfo info{"firefox-esr", "Firefox ESR", true};
  EXPECT_EQ(QJsonDocument(info.toJson()).toJson(QJsonDocument::Compact),
            R"({"is-system-app":true,"name":"Firefox ESR","package-name":"firefox-esr"})");
  EXPECT_EQ(info.toString(),
            "InstalledPackageInfo(packageName: firefox-esr, name: Firefox ESR, isSystemApp: true)");
  EXPECT_NE(qHash(info), qHash(InstalledPackageInfo{"firefox-esr", "Firefox ESR", false}));
}

TEST(PerAppList, ModesPresentTheirTitlesAndMessages) {
  const Translations t;
  const struct {
    PerAppProxyMode mode;
    const char* title;
    const char* message;
  } cases[] = {
      {PerAppProxyMode::off, "All", "Use VPN for all apps"},
      {PerAppProxyMode::include, "Proxy", "Use VPN for selected apps"},
      {PerAppProxyMode::exclude, "Bypass", "Don't use VPN for selected apps"},
  };
  for (const auto& c : cases) {
    const auto texts = present(c.mode, t);
    EXPECT_EQ(texts.title, c.title);
    EXPECT_EQ(texts.message, c.message);
  }
}

}  // namespace
}  // namespace velmorin
