#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

namespace velmorin::testing {

/// A help desk of our own on 127.0.0.1: the public client API (contacts, conversations,
/// messages; JSON and multipart sends) and its push channel ("/cable") on one port. It logs every
/// request and every frame a client sends, can fail or delay chosen requests, and can have an
/// agent that answers each new message of a user after a pause. It also serves a page with a
/// link preview, "/pages/setup-guide.html". UI event loop only.
class LocalHelpDesk {
 public:
  struct Part {
    QByteArray name;
    QByteArray fileName;  // as written in the header (escapes kept)
    QByteArray contentType;
    QByteArray data;
  };
  struct Request {
    QByteArray method;
    /// The path as sent (percent escapes kept).
    QString path;
    QByteArray contentType;
    QByteArray body;
    /// The parts of a multipart body.
    QList<Part> parts;
  };

  /// `port` 0: a free port.
  explicit LocalHelpDesk(quint16 port = 0);
  ~LocalHelpDesk();

  quint16 port() const;
  /// "http://127.0.0.1:<port>".
  QString baseUrl() const;

  const QList<Request>& requests() const;
  /// The JSON frames clients sent on the push channel.
  const QList<QJsonObject>& frames() const;
  int contactCount() const;
  int conversationCount() const;
  int openSockets() const;

  /// The next `times` requests whose method is `method` and whose path ends with `pathEnd` are
  /// answered with `status` (and a small JSON error body).
  void failNext(const QByteArray& method, const QString& pathEnd, int status, int times = 1);
  /// ... are answered only after `delayMs`.
  void delayNext(const QByteArray& method, const QString& pathEnd, int delayMs, int times = 1);
  /// Sends `frame` as it stands to every open push channel.
  void pushRaw(const QByteArray& frame);
  /// From now on an agent answers each new message of a user after `delayMs`.
  void enableAgent(int delayMs);
  /// An outage: the push channels close, the port takes no new connections and requests on
  /// connections still open are answered 503; everything stored is kept.
  void goDown();
  /// Ends the outage: the same port takes connections again.
  void comeBack();

  /// Reads a multipart/form-data body; empty when the content type has no boundary.
  static QList<Part> parseMultipart(const QByteArray& contentType, const QByteArray& body);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace velmorin::testing
