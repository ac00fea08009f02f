#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace velmorin {

/// The running client's end of the link hand-over: a local socket that only the current user
/// can reach. A second start of the client hands its link (possibly empty) to the running one
/// and exits (see handOverLink).
class LinkChannel : public QObject {
  Q_OBJECT

 public:
  /// Longest link accepted, in bytes; a longer message is dropped.
  static constexpr qint64 maxLinkBytes = 8 * 1024;

  /// The socket path of the current user: "velmorinvpn-links" in the runtime folder.
  static QString defaultName();

  explicit LinkChannel(QString name, QObject* parent = nullptr);
  ~LinkChannel() override;

  /// Starts listening; a socket left by a client that is gone is replaced. False when another
  /// instance listens or the socket cannot be made.
  bool listen();
  const QString& name() const { return name_; }

 Q_SIGNALS:
  /// A non-empty link handed over by a second start.
  void linkReceived(const QString& link);

 private:
  void accept();

  QString name_;
  QLocalServer* server_;
};

/// Hands `link` to the client listening on `name`; true when one took it (this start then
/// exits).
bool handOverLink(const QString& name, const QString& link, int timeoutMs = 1000);

}  // namespace velmorin
