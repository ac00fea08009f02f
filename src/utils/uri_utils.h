#pragma once

#include <QStringList>
#include <QUrl>

#include <QCoroTask>

namespace velmorin {

class LogSink;

/// The system's default handlers for links and files.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual bool canOpen(const QUrl& url) const = 0;
  virtual bool open(const QUrl& url) = 0;
  /// Opens `url` and answers whether the handler took it (default: open()).
  virtual QCoro::Task<bool> openAndWait(QUrl url) { co_return open(url); }
};

/// The desktop's handler: "xdg-open" (the desktop's own opener behind it: gio, kde-open, the
/// browser), whose answer tells whether anything opened. Still running after
/// kOpenerAnswerLimit counts as opened (a browser that ends only when closed). Without xdg-open,
/// the toolkit's opener, which only knows whether it started one.
class DesktopUrlOpener final : public UrlOpener {
 public:
  static constexpr int kOpenerAnswerLimitMs = 5000;
  bool canOpen(const QUrl& url) const override;
  bool open(const QUrl& url) override;
  QCoro::Task<bool> openAndWait(QUrl url) override;
};

/// Opens links and the client's own files in the system's default application. Never throws:
/// failures are logged as warnings (logger "UriUtils") and answered false.
/// A web link the client may fetch or open: https, or plain http to this machine (the
/// development peers on loopback). Links without a host are refused.
bool isSecureWebLink(const QUrl& url);

class UriUtils {
 public:
  /// Opens an http, https or mailto link; any other scheme is refused.
  static QCoro::Task<bool> tryLaunch(QUrl uri);
  /// The same for a link that carries a secret (a payment page): the log shows only its scheme
  /// and host.
  static QCoro::Task<bool> tryLaunchSecret(QUrl uri);
  /// Opens one of the folders given to setFileFolders() (the log folders), or a plain file
  /// inside one of them.
  static QCoro::Task<bool> tryShareOrLaunchFile(QUrl uri);

  /// Folders that tryShareOrLaunchFile() may open, with their regular, non-executable files.
  static void setFileFolders(const QStringList& folders);
  /// Replaces the desktop's handlers (null restores them).
  static void setOpener(UrlOpener* opener);
  /// Replaces the log output (null restores loggerSink()).
  static void setLogSink(LogSink* sink);
};

}  // namespace velmorin
