#include "utils/uri_utils.h"

#include "core/async/clock.h"
#include "core/async/completer.h"
#include "core/model/failure.h"
#include "core/utils/log_sink.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>

#include <exception>

namespace velmorin {

bool isSecureWebLink(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  const QString host = url.host().toLower();
  const QHostAddress address(host);
  const bool loopback =
      host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
  return scheme == QLatin1String("http") && loopback;
}

namespace {

const QString kLogger = QStringLiteral("UriUtils");

struct Config {
  QStringList fileFolders;
  UrlOpener* opener = nullptr;
  LogSink* sink = nullptr;
};

Config& config() {
  static Config value;
  return value;
}

UrlOpener& opener() {
  static DesktopUrlOpener desktop;
  return config().opener ? *config().opener : desktop;
}

void log(LogSeverity level, const QString& message) {
  (config().sink ? *config().sink : loggerSink()).write(level, kLogger, message);
}

QString shown(const QUrl& uri) { return uri.toString(); }

QString shownSecret(const QUrl& uri) {
  return uri.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                      QUrl::RemoveFragment) +
         QStringLiteral("/…");
}

bool isAllowedLink(const QUrl& uri) {
  const QString scheme = uri.scheme().toLower();
  return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

bool isAllowedFile(const QUrl& uri) {
  if (!uri.isLocalFile()) return false;
  const QFileInfo file(uri.toLocalFile());
  const QString path = file.canonicalFilePath();  // empty when missing; links resolved
  if (path.isEmpty()) return false;
  const QFileInfo target(path);
  const bool plainFile = target.isFile() && !target.isExecutable();
  for (const QString& folder : config().fileFolders) {
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder.isEmpty()) continue;
    // A folder itself opens in the file manager; inside it only plain files open.
    if (path == canonicalFolder) return true;
    if (plainFile && path.startsWith(canonicalFolder + u'/')) return true;
  }
  return false;
}

QCoro::Task<bool> launch(QUrl uri, QString shownUri) {
  try {
    if (!opener().canOpen(uri)) {
      log(LogSeverity::Warning, QStringLiteral("can't launch [%1]").arg(shownUri));
      co_return false;
    }
    const bool opened = co_await opener().openAndWait(uri);
    if (!opened) log(LogSeverity::Warning, QStringLiteral("nothing opened [%1]").arg(shownUri));
    co_return opened;
  } catch (...) {
    log(LogSeverity::Warning,
        QStringLiteral("error launching [%1]: %2\n%3")
            .arg(shownUri, AnyError::current().toString(), StackTrace::current().toString()));
    co_return false;
  }
}

QCoro::Task<bool> launchLink(QUrl uri, QString shownUri) {
  log(LogSeverity::Debug, QStringLiteral("launching [%1]").arg(shownUri));
  if (!isAllowedLink(uri)) {
    log(LogSeverity::Warning, QStringLiteral("can't launch [%1]: only http, https and mailto links "
                                             "are opened")
                                  .arg(shownUri));
    co_return false;
  }
  const bool opened = co_await launch(uri, shownUri);
  co_return opened;
}

}  // namespace

bool DesktopUrlOpener::canOpen(const QUrl& url) const {
  if (!url.isValid()) return false;
  if (!url.isLocalFile()) return true;
  const QFileInfo file(url.toLocalFile());
  return file.isFile() || file.isDir();
}

bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

QCoro::Task<bool> DesktopUrlOpener::openAndWait(QUrl url) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (program.isEmpty()) co_return open(url);
  // Lives until the opener ends, which may be long after the answer (a browser in front).
  auto* process = new QProcess;
  process->setProgram(program);
  process->setArguments({url.toString(QUrl::FullyEncoded)});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  Completer<bool> answer;
  QObject::connect(process, &QProcess::finished, process,
                   [answer, process](int code, QProcess::ExitStatus status) mutable {
                     answer.complete(status == QProcess::NormalExit && code == 0);
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [answer, process](QProcess::ProcessError error) mutable {
                     if (error != QProcess::FailedToStart) return;
                     answer.complete(false);
                     process->deleteLater();
                   });
  const TimerHandle limit =
      Clock::system().singleShot(std::chrono::milliseconds(kOpenerAnswerLimitMs),
                                 [answer]() mutable { answer.complete(true); });
  process->start();
  const bool opened = co_await answer.future();
  co_return opened;
}

QCoro::Task<bool> UriUtils::tryLaunch(QUrl uri) {
  const QString shownUri = shown(uri);
  const bool opened = co_await launchLink(uri, shownUri);
  co_return opened;
}

QCoro::Task<bool> UriUtils::tryLaunchSecret(QUrl uri) {
  const QString shownUri = shownSecret(uri);
  const bool opened = co_await launchLink(uri, shownUri);
  co_return opened;
}

QCoro::Task<bool> UriUtils::tryShareOrLaunchFile(QUrl uri) {
  log(LogSeverity::Debug, QStringLiteral("launching [%1]").arg(shown(uri)));
  if (!isAllowedFile(uri)) {
    log(LogSeverity::Warning,
        QStringLiteral("can't launch [%1]: not a file of the client").arg(shown(uri)));
    co_return false;
  }
  const QString shownUri = shown(uri);
  const bool opened = co_await launch(uri, shownUri);
  co_return opened;
}

void UriUtils::setFileFolders(const QStringList& folders) { config().fileFolders = folders; }

void UriUtils::setOpener(UrlOpener* opener) { config().opener = opener; }

void UriUtils::setLogSink(LogSink* sink) { config().sink = sink; }

}  // namespace velmorin
