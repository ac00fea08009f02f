// The text data files are checked by the generator at build time; these cases show that each kind
// of mistake a translator can make stops the build with a message naming the file and the key.

#include "build_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmorin {
namespace {

const QString kDataDir = QString::fromUtf8(build_paths::kI18nDataDir);

struct CheckRun {
  int exitCode;
  QString errors;
};

/// Checks the data folders in one run (starting the interpreter is the slow part).
CheckRun runChecker(const QStringList& dataDirs) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  EXPECT_FALSE(python.isEmpty());
  QStringList args{kDataDir + QStringLiteral("/../scripts/gen_translations.py"),
                   QStringLiteral("--check")};
  for (const QString& dir : dataDirs) args << QStringLiteral("--data") << dir;
  QProcess p;
  p.start(python, args);
  EXPECT_TRUE(p.waitForFinished(30000));
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

/// The error line about `dir`, or an empty text.
QString errorAbout(const CheckRun& run, const QString& dir) {
  for (const QString& line : run.errors.split('\n')) {
    if (line.contains(dir + '/') || line.contains(dir + ':')) return line;
  }
  return {};
}

/// A copy of the data files with `file` replaced by `content`.
QString copyWith(const QTemporaryDir& dir, const QString& file, const QByteArray& content) {
  for (const QString& name : QDir(kDataDir).entryList({QStringLiteral("*.json")}, QDir::Files)) {
    QFile::copy(kDataDir + '/' + name, dir.filePath(name));
  }
  QFile::remove(dir.filePath(file));
  QFile f(dir.filePath(file));
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
  return dir.path();
}

TEST(I18nGenerator, AcceptsTheDataFilesAndAGoodTranslation) {
  QTemporaryDir dir;
  const QByteArray de = R"({
  "general.appTitle": "VelmorinVPN",
  "general.reset": "Zurücksetzen",
  "appUpdate.updateMsg": ["Eine neue Version von ", {"ref": "general.appTitle"}, " ist verfügbar."],
  "account.lastActivityMinutes": ["Anmeldung: vor ", {"arg": "n"}, " Min."],
  "support.unavailable": ["E-Mail: ", {"setting": "supportEmail"}]
})";
  const CheckRun run = runChecker({kDataDir, copyWith(dir, "de.json", de)});
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

TEST(I18nGenerator, RejectsEveryViolationOfTheSchema) {
  const std::vector<std::pair<QByteArray, const char*>> cases{
      {R"({"general.apptitle": "x"})", "de.json: general.apptitle: unknown key"},
      {R"({"general": "x"})", "unknown key"},
      {R"({"account.lastActivityMinutes": "Anmeldung: vor {n} Min."})", "not a plain string"},
      {R"({"general.reset": ["x", {"arg": "n"}]})", "cannot hold a arg piece"},
      {R"({"account.lastActivityMinutes": ["vor ", {"arg": "count"}]})",
       "unknown argument 'count'"},
      {R"({"bootstrap.steps.stage": ["Etappe ", {"arg": "n"}]})", "are not used"},
      {R"({"appUpdate.updateMsg": ["Neu: ", {"ref": "general.title"}]})", "ref to unknown key"},
      {R"({"support.unavailable": ["Mail: ", {"setting": "supportMail"}]})", "unknown setting"},
      {R"({"intro.termsAndPolicyCaution": ["Mit ", {"link": "tab", "text": "AGB"}]})",
       "unknown argument 'tab'"},
      {R"({"general.reset": "a", "general.appTitle": "b"})", "schema order"},
      {R"({"general.reset": "a", "general.reset": "b"})", "duplicate key"},
      {R"({"general.reset": ["a", {"arg": "n", "ref": "general.appTitle"}]})", "malformed piece"},
      {R"(["general.reset"])", "expected a JSON object"},
      {R"({"general.reset": 5})", "expected a string"},
      {R"({"general.reset": "a",)", "unreadable"},
  };
  std::vector<std::unique_ptr<QTemporaryDir>> dirs;
  QStringList paths;
  for (const auto& c : cases) {
    dirs.push_back(std::make_unique<QTemporaryDir>());
    paths << copyWith(*dirs.back(), "de.json", c.first);
  }
  const CheckRun run = runChecker(paths);
  EXPECT_NE(run.exitCode, 0);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(errorAbout(run, paths[i]).contains(cases[i].second))
        << cases[i].first.constData() << " -> " << errorAbout(run, paths[i]).toStdString();
  }
}

TEST(I18nGenerator, RequiresCompleteEnglishAndOneFileForEachLocale) {
  QTemporaryDir partial, extra, missing;
  copyWith(partial, "en.json", R"({"general.appTitle": "VelmorinVPN"})");
  copyWith(extra, "xx.json", "{}");
  copyWith(missing, "de.json", "{}");
  QFile::remove(missing.filePath("vi.json"));
  const CheckRun run = runChecker({partial.path(), extra.path(), missing.path()});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(errorAbout(run, partial.path()).contains("English lacks 670 keys"))
      << run.errors.toStdString();
  EXPECT_TRUE(errorAbout(run, extra.path()).contains("unknown locales: ['xx']"))
      << run.errors.toStdString();
  EXPECT_TRUE(errorAbout(run, missing.path()).contains("missing locale files: ['vi']"))
      << run.errors.toStdString();
}

}  // namespace
}  // namespace velmorin
