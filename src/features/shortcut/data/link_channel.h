#pragma once

#include "core/async/clock.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <map>

class QLocalServer;
class QLocalSocket;

namespace velmorin {

/// The running client's end of the link hand-over: a local socket that only the current user
/// can reach. A second start of the client hands its link (possibly empty) to the running one
/// and exits (see handOverLink). Each line a connection sends is one link, an empty line a
/// start without one; each is answered with a line "1" when taken, "0" when dropped.
///
/// Links that come while nobody is connected to linkReceived (start-up has not yet reached the
/// link service) are kept, at most maxKeptLinks, for takeKept().
///
/// What any local program of the user could push is bounded: at most maxConnections at once
/// (more are closed at once), each closed connectionSeconds after it came, at most
/// maxLinksPerConnection links on one connection (then it is closed) and maxLinksPerSecond links
/// in all (more are dropped).
class LinkChannel : public QObject {
  Q_OBJECT

 public:
  /// Longest link accepted, in bytes; a longer message is dropped.
  static constexpr qint64 maxLinkBytes = 8 * 1024;
  static constexpr int maxConnections = 4;
  static constexpr int connectionSeconds = 5;
  static constexpr int maxLinksPerConnection = 4;
  static constexpr int maxLinksPerSecond = 5;
  static constexpr int maxKeptLinks = 8;

  /// The channel of the current user (userLinkChannelName).
  static QString defaultName();

  explicit LinkChannel(QString name, QObject* parent = nullptr, Clock& clock = Clock::system());
  ~LinkChannel() override;

  /// Starts listening; a socket left by a client that is gone is replaced. False when another
  /// instance listens or the socket cannot be made.
  bool listen();
  /// Stops listening: a start from now on finds no running client. listen() starts again.
  void close();
  const QString& name() const { return name_; }
  /// The links kept while nobody listened, oldest first; the channel keeps none after this.
  QStringList takeKept();
  /// Connections open now (their ends seen by this side).
  int openConnections() const { return int(connections_.size()); }

 Q_SIGNALS:
  /// A non-empty link handed over by a second start.
  void linkReceived(const QString& link);
  /// A second start handed over, with or without a link: the running client comes to the front.
  void wakeRequested();

 private:
  struct Connection {
    TimerHandle deadline;
    int links = 0;
    QByteArray pending;  // the start of a line not yet ended
  };

  void accept();
  void readLinks(QLocalSocket* socket);
  /// True when one more link fits in the last second's budget (and counts it).
  bool withinRate();
  void drop(QLocalSocket* socket);
  /// Passes on or keeps one accepted line; false when it cannot be kept.
  bool take(const QString& link);

  QString name_;
  Clock& clock_;
  QLocalServer* server_;
  std::map<QLocalSocket*, Connection> connections_;
  std::deque<std::chrono::steady_clock::time_point> recentLinks_;
  QStringList kept_;
};

/// The lines of what a connection sent: each ended by "\n" and trimmed (an empty one is a start
/// without a link). What it takes is removed from `pending` (the start of an unended line stays).
/// `tooLong` when a line, ended or not, is longer than LinkChannel::maxLinkBytes: the connection
/// is then closed.
struct LinkLines {
  QStringList links;
  bool tooLong = false;
};
LinkLines takeLinkLines(QByteArray& pending);

enum class HandOver {
  /// No client listens: this start is the client.
  noClient,
  /// The running client took the link (or the wake-up).
  taken,
  /// A client listens but did not take it (dropped, or no answer in time).
  refused,
};

/// The current user's channel name. Linux: the socket "velmorinvpn-links" in the runtime folder
/// (the user's own). Windows: the pipe "velmorinvpn-links-" + the user's SID (pipe names are
/// the machine's: each user has a name of their own).
QString userLinkChannelName();

/// Whether the client at the other end of `socket` runs as the current user. Windows: the pipe's
/// server process's user, so that a pipe another local user made first under this user's name
/// never receives a link; Linux: always (the socket lives in the user's own folder).
bool listenerIsCurrentUser(QLocalSocket& socket);

/// Lets the running client take the foreground this start was given by the user (Windows: it may
/// then bring its window to the front; elsewhere nothing is needed).
void lendForeground();

/// Hands `link` (empty: only a wake-up) to the client listening on `name` and waits up to
/// `answerMs` for its answer. Blocks: call it before the event loop runs, or off its thread. A
/// listener of another user (listenerIsCurrentUser) is no client: it gets nothing.
HandOver handOverLink(const QString& name, const QString& link, int connectMs = 1000,
                      int answerMs = 10000);

}  // namespace velmorin
