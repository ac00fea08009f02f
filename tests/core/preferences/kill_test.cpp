// A client killed at any moment while it saves: this test binary, started again as a helper,
// writes preferences and secure values round after round until it is killed; after each kill
// the files hold the old or the new content, never something empty or half-written, and the
// next start removes what the interrupted write left beside them.
#include "build_settings.h"
#include "core/platform/data_protector.h"
#include "core/preferences/preference_store.h"
#include "core/preferences/shared_preferences.h"
#include "core/storage/secure_storage.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace velmorin {
namespace {

constexpr char kHelperFolder[] = "VELMORIN_KILL_HELPER_FOLDER";

SecureStorage secureStorageIn(const QString& folder) {
  return SecureStorage(
      QDir(folder).filePath(QStringLiteral("secure/secure_storage.bin")),
      DataProtector(QDir(folder).filePath(QStringLiteral("keys/data-protection.key")),
                    settings::kDpapiEntropy));
}

// The value of round `n`: long enough that a write takes more than one system call.
QString roundText(qint64 n) {
  return QString::number(n).repeated(20000 / (QString::number(n).size()));
}

// The helper: saves round after round and reports each finished round on its output.
TEST(PrefsKillHelper, SavesUntilKilled) {
  const QString folder = qEnvironmentVariable(kHelperFolder);
  if (folder.isEmpty()) GTEST_SKIP() << "runs only as the helper of PrefsKill";
  auto store = test::await(loadSharedPreferences(folder));
  SecureStorage secure = secureStorageIn(folder);
  secure.removeStaleTemporaries();
  qint64 round = store->getInt(QStringLiteral("round")).value_or(0);
  for (;;) {
    ++round;
    ASSERT_TRUE(test::await(store->setString(QStringLiteral("text"), roundText(round))));
    ASSERT_TRUE(test::await(store->setInt(QStringLiteral("round"), round)));
    secure.write(QStringLiteral("text"), roundText(round));
    secure.write(QStringLiteral("round"), QString::number(round));
    std::printf("saved round %lld\n", static_cast<long long>(round));
    std::fflush(stdout);
  }
}

TEST(PrefsKill, FilesHoldTheOldOrTheNewContentAfterAKillAtAnyMoment) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const int rounds = qEnvironmentVariable("CI") == QLatin1String("true") ? 40 : 200;
  // At least `needed` kills however slow the machine is; more while a minute lasts. The far
  // bound (inside the test's own time limit) only ends a run that makes no headway.
  const int needed = std::min(rounds, 20);
  QElapsedTimer budget;
  budget.start();
  const auto goOn = [&](int done) {
    return done < rounds &&
           (budget.elapsed() < 60'000 || (done < needed && budget.elapsed() < 110'000));
  };
  qint64 finished = 0;  // the last round a helper reported saved
  int killed = 0;
  for (; goOn(killed); ++killed) {
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kHelperFolder), dir.path());
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=PrefsKillHelper.SavesUntilKilled")});
    ASSERT_TRUE(helper.waitForStarted(10'000));
    // Killed while it starts now and then, mostly in the middle of its rounds.
    QByteArray output;
    while (killed % 10 != 0 && !output.contains("saved round ")) {
      ASSERT_TRUE(helper.waitForReadyRead(20'000)) << "the helper saved nothing";
      output += helper.readAllStandardOutput();
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(QRandomGenerator::global()->bounded(20'000)));
    helper.kill();
    ASSERT_TRUE(helper.waitForFinished(10'000));
    output += helper.readAllStandardOutput();
    // Windows ends the helper's lines with CR LF.
    static const QRegularExpression saved(QStringLiteral("saved round (\\d+)\r?\n"));
    for (auto it = saved.globalMatch(QString::fromLatin1(output)); it.hasNext();) {
      finished = std::max(finished, it.next().captured(1).toLongLong());
    }

    SCOPED_TRACE(killed);
    // The next start: both stores load without counting as damaged and hold a round and its
    // text, or the text of the round being saved (each store saves the text first); the secure
    // store may be one round behind the preferences.
    const auto store = test::await(PreferenceStore::load(dir.path()));
    const qint64 round = store->getInt(QStringLiteral("round")).value_or(0);
    ASSERT_GE(round, finished);
    if (round > 0) {
      const QString text = *store->getString(QStringLiteral("text"));
      ASSERT_TRUE(text == roundText(round) || text == roundText(round + 1));
    }
    SecureStorage secure = secureStorageIn(dir.path());
    secure.removeStaleTemporaries();
    const auto values = secure.readAll();
    const qint64 secureRound = values.value(QStringLiteral("round")).toLongLong();
    ASSERT_TRUE(secureRound == round || secureRound == round - 1) << secureRound << " " << round;
    if (secureRound > 0) {
      const QString text = values.value(QStringLiteral("text"));
      ASSERT_TRUE(text == roundText(secureRound) || text == roundText(secureRound + 1));
    }
    // Nothing kept aside as damaged, nothing empty, nothing staged left.
    QStringList left;
    for (const QString& sub : {QString(), QStringLiteral("secure"), QStringLiteral("keys")}) {
      const QDir folder(QDir(dir.path()).filePath(sub));
      for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden)) {
        left << sub + QLatin1Char('/') + file.fileName();
        EXPECT_GT(file.size(), 0) << file.filePath().toStdString();
      }
    }
    left.sort();
    for (const QString& name : left) {
      ASSERT_TRUE(name == "/preferences.json" || name == "secure/secure_storage.bin" ||
                  name == "keys/data-protection.key")
          << name.toStdString();
    }
  }
  std::printf("%d kills\n", killed);
  EXPECT_GE(killed, needed);
  EXPECT_GT(finished, 0) << "no helper finished a round";
}

}  // namespace
}  // namespace velmorin
