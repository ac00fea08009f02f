#include "core/logger/logger.h"
#include "core/async/clock.h"
#include "core/async/fire_and_forget.h"
#include "core/logger/layer_loggers.h"
#include "core/logger/log_root.h"
#include "core/logger/logger_controller.h"
#include "support/wait.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmorin {
namespace {

using namespace std::chrono_literals;

LogTime localTime(int h, int m, int s, int ms, int micros) {
  const QDateTime dt(QDate(2026, 3, 1), QTime(h, m, s, ms), Qt::LocalTime);
  return LogTime(std::chrono::milliseconds(dt.toMSecsSinceEpoch())) +
         std::chrono::microseconds(micros);
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Console output is collected; the log file lives in a temporary folder. Each test leaves the
// logging as it was before any set-up (no root printer).
class FoundationLogging : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    console = std::make_shared<ConsolePrinter>([this](const QString& out) { lines << out; });
    logPath = dir.filePath(QStringLiteral("app.log"));
  }
  void TearDown() override { log_root::set(nullptr, LogThreshold::All); }

  QTemporaryDir dir;
  QStringList lines;
  std::shared_ptr<ConsolePrinter> console;
  QString logPath;
};

TEST(FoundationLogFormat, ConsoleLevelFieldIsPaddedToTenCharacters) {
  const struct {
    LogSeverity level;
    const char* field;
  } cases[] = {{LogSeverity::Debug, "[DEBUG]   "},
               {LogSeverity::Info, "[INFO]    "},
               {LogSeverity::Warning, "[WARNING] "},
               {LogSeverity::Error, "[ERROR]   "}};
  for (const auto& c : cases) {
    LogRecord record{c.level, QStringLiteral("hello"), QStringLiteral("app"),
                     localTime(14, 3, 27, 120, 517)};
    EXPECT_EQ(ConsolePrinter::formatLine(record), QStringLiteral("14:03:27.120517 ") +
                                                      QLatin1String(c.field) +
                                                      QStringLiteral(" [app] hello"));
  }
}

TEST(FoundationLogFormat, TimeTextShowsMicrosecondsOnlyWhenNotZero) {
  EXPECT_EQ(formatLogTime(localTime(14, 3, 27, 120, 0)), QStringLiteral("14:03:27.120"));
  EXPECT_EQ(formatLogTime(localTime(14, 3, 27, 120, 517)), QStringLiteral("14:03:27.120517"));
  EXPECT_EQ(formatLogTime(localTime(9, 5, 7, 5, 1)), QStringLiteral("09:05:07.005001"));
  EXPECT_EQ(formatLogTime(localTime(23, 59, 59, 0, 0)), QStringLiteral("23:59:59.000"));
}

TEST(FoundationLogFormat, FileEntryHasLineThenErrorThenStackTrace) {
  LogRecord record{LogSeverity::Warning,
                   QStringLiteral("sync failed"),
                   QStringLiteral("net"),
                   localTime(14, 3, 27, 120, 0),
                   AnyError::of(std::runtime_error("socket closed")),
                   StackTrace(QStringLiteral("#0 sync\n#1 main"))};
  EXPECT_EQ(FileLogPrinter::formatEntry(record),
            QByteArray("14:03:27.120 - [W] net: sync failed\nsocket closed\n#0 sync\n#1 main\n"));
  record.error = {};
  record.stackTrace = {};
  record.message = QStringLiteral("größe ok");
  EXPECT_EQ(FileLogPrinter::formatEntry(record),
            QStringLiteral("14:03:27.120 - [W] net: größe ok\n").toUtf8());
}

TEST_F(FoundationLogging, WarningShowsErrorAndStackOnConsoleAndInFile) {
  LoggerController::preInit(console);
  LoggerController::init(logPath);
  Logger::named(QStringLiteral("net"))
      .warning(QStringLiteral("sync failed"), AnyError::of(std::runtime_error("socket closed")),
               StackTrace(QStringLiteral("#0 sync\n#1 main\n")));

  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" [WARNING]  [net] sync failed")))
      << lines[0].toStdString();
  EXPECT_EQ(lines[1], QStringLiteral("socket closed"));
  EXPECT_EQ(lines[2], QStringLiteral("#0 sync\n#1 main\n"));

  const QString file = QString::fromUtf8(readFile(logPath));
  static const QRegularExpression layout(QStringLiteral(
      R"(^\d\d:\d\d:\d\d\.\d{3}(\d{3})? - \[W\] net: sync failed\nsocket closed\n#0 sync\n#1 main\n$)"));
  EXPECT_TRUE(layout.match(file).hasMatch()) << file.toStdString();
}

TEST_F(FoundationLogging, ThresholdFollowsTheStartUpPhases) {
  Logger& logger = Logger::named(QStringLiteral("phases"));
  log_root::set(nullptr, LogThreshold::All);
  logger.info(QStringLiteral("before preInit"));
  EXPECT_TRUE(lines.isEmpty());

  LoggerController::preInit(console);
  logger.debug(QStringLiteral("console debug"));
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains(QStringLiteral("[DEBUG]    [phases] console debug")));

  LoggerController::init(logPath);
  logger.debug(QStringLiteral("kept debug"));
  LoggerController::postInit();
  logger.debug(QStringLiteral("dropped debug"));
  logger.info(QStringLiteral("kept info"));

  EXPECT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[1].contains(QStringLiteral("kept debug")));
  EXPECT_TRUE(lines[2].contains(QStringLiteral("kept info")));
  const QByteArray file = readFile(logPath);
  EXPECT_TRUE(file.contains("[D] phases: kept debug\n"));
  EXPECT_TRUE(file.contains("[I] phases: kept info\n"));
  EXPECT_FALSE(file.contains("dropped debug"));
  EXPECT_FALSE(lines.join(QString()).contains(QStringLiteral("dropped debug")));
}

TEST_F(FoundationLogging, FirstRecordAfterEachInitEmptiesTheFile) {
  {
    QFile old(logPath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("line of an earlier run\n");
  }
  LoggerController::preInit(console);
  LoggerController::init(logPath);
  EXPECT_EQ(readFile(logPath), QByteArray("line of an earlier run\n"));  // not touched yet
  Logger::app().info(QStringLiteral("first"));
  EXPECT_TRUE(readFile(logPath).endsWith(" - [I] app: first\n"));
  EXPECT_FALSE(readFile(logPath).contains("earlier run"));

  LoggerController::init(logPath);
  Logger::app().info(QStringLiteral("second"));
  const QByteArray file = readFile(logPath);
  EXPECT_FALSE(file.contains("first"));
  EXPECT_EQ(file.count('\n'), 1);
}

TEST_F(FoundationLogging, EmptyingTheOpenFileLeavesNoFillerBytes) {
  LoggerController::preInit(console);
  LoggerController::init(logPath);
  Logger::app().info(QStringLiteral("a long line written before the file is emptied elsewhere"));
  ASSERT_TRUE(QFile::resize(logPath, 0));  // what the log page's repository does
  Logger::app().info(QStringLiteral("after"));

  const QByteArray file = readFile(logPath);
  EXPECT_FALSE(file.contains('\0'));
  EXPECT_TRUE(file.endsWith(" - [I] app: after\n"));
  EXPECT_EQ(file.count('\n'), 1);
}

TEST_F(FoundationLogging, FileFailureStopsTheFilePrinterAndWarnsOnce) {
  const QString paths[] = {QStringLiteral("/dev/full"),  // every write fails (no space)
                           dir.filePath(QStringLiteral("missing/app.log"))};  // cannot open
  for (const QString& path : paths) {
    lines.clear();
    LoggerController::preInit(console);
    LoggerController::init(path);
    for (int i = 0; i < 3; ++i) Logger::app().info(QStringLiteral("record %1").arg(i));

    EXPECT_EQ(lines.filter(QStringLiteral("[app] record")).size(), 3) << path.toStdString();
    const QStringList warnings = lines.filter(QStringLiteral("[WARNING]  [FileLogPrinter]"));
    ASSERT_EQ(warnings.size(), 1) << path.toStdString();
    EXPECT_TRUE(warnings[0].contains(path));
    auto* file = dynamic_cast<FileLogPrinter*>(
        LoggerController::current()->printer(QStringLiteral("app")).get());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isStopped());
  }
}

TEST(FoundationLogFormat, PostInitWithoutInitFailsInAFreshProcess) {
  // The slot of the current controller is process-wide; only check the message shape when empty.
  if (LoggerController::current()) GTEST_SKIP() << "a controller exists already";
  EXPECT_THROW(LoggerController::postInit(), std::logic_error);
}

// Layer mixins name the logger after the object's concrete class.
class ConnectionNotifier : public AppLogger {
 public:
  virtual ~ConnectionNotifier() = default;
  QString loggerName() const { return logger().name(); }
};
class PremiumConnectionNotifier : public ConnectionNotifier {};
template <typename T, typename S>
class SettingEntry : public InfraLogger {
 public:
  QString loggerName() const { return logger().name(); }
};
class HomePage : public PresLogger {
 public:
  QString loggerName() const { return logger().name(); }
};

TEST(FoundationLoggerRegistry, LoggersAreNamedAfterTheConcreteClass) {
  EXPECT_EQ(ConnectionNotifier().loggerName(), QStringLiteral("ConnectionNotifier"));
  EXPECT_EQ(PremiumConnectionNotifier().loggerName(), QStringLiteral("PremiumConnectionNotifier"));
  const ConnectionNotifier& asBase = PremiumConnectionNotifier();
  EXPECT_EQ(asBase.loggerName(), QStringLiteral("PremiumConnectionNotifier"));
  EXPECT_EQ((SettingEntry<bool, bool>().loggerName()), QStringLiteral("SettingEntry<bool, bool>"));
  EXPECT_EQ(HomePage().loggerName(), QStringLiteral("HomePage"));
  EXPECT_EQ((Logger::of<SettingEntry<QString, int>>().name()),
            QStringLiteral("SettingEntry<QString, int>"));
}

TEST(FoundationLoggerRegistry, OneLoggerPerName) {
  EXPECT_EQ(&Logger::named(QStringLiteral("app")), &Logger::app());
  EXPECT_EQ(&Logger::named(QStringLiteral("HomePage")), &Logger::of<HomePage>());
  EXPECT_EQ(Logger::bootstrap().name(), QStringLiteral("bootstrap"));
  EXPECT_EQ(Logger::auth().name(), QStringLiteral("auth"));
  EXPECT_NE(&Logger::auth(), &Logger::bootstrap());
}

TEST_F(FoundationLogging, QtWarningsAreLoggedAsAppErrorsAndDebugMessagesAreNot) {
  LoggerController::preInit(console);
  Logger::installToolkitErrorHandler();
  qDebug("toolkit chatter");
  qWarning("QML Text: binding loop detected");
  qInstallMessageHandler(nullptr);

  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains(
      QStringLiteral("[ERROR]    [app] Qt Error: QML Text: binding loop detected")));
}

TEST_F(FoundationLogging, FontNoticesAreLoggedOncePerScript) {
  LoggerController::preInit(console);
  Logger::installToolkitErrorHandler();
  for (const char* font : {"DejaVu Sans", "Nimbus Sans", "URW Gothic"}) {
    qWarning("  OpenType support missing for \"%s\", script 912", font);
    qWarning("  OpenType support missing for \"%s\", script 913", font);
  }
  qWarning("QML Text: binding loop detected");
  qWarning("QML Text: binding loop detected");
  qInstallMessageHandler(nullptr);

  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\"DejaVu Sans\", script 912")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\"DejaVu Sans\", script 913")));
  EXPECT_TRUE(lines[3].endsWith(QStringLiteral("QML Text: binding loop detected")));
}

TEST_F(FoundationLogging, UncaughtErrorsAreLoggedOnTheAppChannel) {
  LoggerController::preInit(console);
  EXPECT_TRUE(Logger::logPlatformDispatcherError(AnyError::of(std::runtime_error("boom")),
                                                 StackTrace(QStringLiteral("#0 loop"))));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[app] PlatformDispatcherError: boom")));
  EXPECT_EQ(lines[1], QStringLiteral("boom"));
  EXPECT_EQ(lines[2], QStringLiteral("#0 loop"));

  lines.clear();
  bool finished = false;
  fireAndForget([](bool* done) -> QCoro::Task<int> {
    co_await Clock::system().sleep(1ms);
    *done = true;
    throw std::runtime_error("lost in a detached task");
    co_return 0;
  }(&finished));
  EXPECT_FALSE(finished);  // still running after the caller moved on
  ASSERT_TRUE(test::waitUntil([&] { return !lines.isEmpty(); }));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(
      lines[0].endsWith(QStringLiteral("[app] PlatformDispatcherError: lost in a detached task")));
}

}  // namespace
}  // namespace velmorin
