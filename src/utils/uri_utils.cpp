#include "utils/uri_utils.h"

#include "core/model/failure.h"
#include "core/utils/log_sink.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHostAddress>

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

class DesktopOpener final : public UrlOpener {
 public:
  bool canOpen(const QUrl& url) const override {
    if (!url.isValid()) return false;
    if (!url.isLocalFile()) return true;
    const QFileInfo file(url.toLocalFile());
    return file.isFile() || file.isDir();
  }
  bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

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
  static DesktopOpener desktop;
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

bool launch(const QUrl& uri, const QString& shownUri) {
  try {
    if (!opener().canOpen(uri)) {
      log(LogSeverity::Warning, QStringLiteral("can't launch [%1]").arg(shownUri));
      return false;
    }
    return opener().open(uri);
  } catch (...) {
    log(LogSeverity::Warning,
        QStringLiteral("error launching [%1]: %2\n%3")
            .arg(shownUri, AnyError::current().toString(), StackTrace::current().toString()));
    return false;
  }
}

bool launchLink(const QUrl& uri, const QString& shownUri) {
  log(LogSeverity::Debug, QStringLiteral("launching [%1]").arg(shownUri));
  if (!isAllowedLink(uri)) {
    log(LogSeverity::Warning, QStringLiteral("can't launch [%1]: only http, https and mailto links "
                                             "are opened")
                                  .arg(shownUri));
    return false;
  }
  return launch(uri, shownUri);
}

}  // namespace

QCoro::Task<bool> UriUtils::tryLaunch(QUrl uri) { co_return launchLink(uri, shown(uri)); }

QCoro::Task<bool> UriUtils::tryLaunchSecret(QUrl uri) {
  co_return launchLink(uri, shownSecret(uri));
}

QCoro::Task<bool> UriUtils::tryShareOrLaunchFile(QUrl uri) {
  log(LogSeverity::Debug, QStringLiteral("launching [%1]").arg(shown(uri)));
  if (!isAllowedFile(uri)) {
    log(LogSeverity::Warning,
        QStringLiteral("can't launch [%1]: not a file of the client").arg(shown(uri)));
    co_return false;
  }
  co_return launch(uri, shown(uri));
}

void UriUtils::setFileFolders(const QStringList& folders) { config().fileFolders = folders; }

void UriUtils::setOpener(UrlOpener* opener) { config().opener = opener; }

void UriUtils::setLogSink(LogSink* sink) { config().sink = sink; }

}  // namespace velmorin
