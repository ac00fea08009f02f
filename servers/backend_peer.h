#pragma once

// The backend's REST and realtime subset, in memory: users with their sessions, labels and
// preferences; documents of the database "velmorinvpn"; the functions "delete_account" and
// "yookassa" with a local payment page; e-mails captured instead of sent.

#include "servers/peer.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QDateTime;

namespace velmorin::peers {

/// A time as the backend writes it: UTC with milliseconds and an explicit offset.
QString isoTime(const QDateTime& time);

/// What a client says it is on its requests: their "Origin" and "User-Agent" headers.
struct SeenClient {
  QString origin;
  QString userAgent;
  bool operator==(const SeenClient&) const = default;
};

/// A mail the backend would have sent.
struct CapturedMail {
  QString to;
  QString kind;  // "verification" or "recovery"
  QString link;  // the page URL the client gave, with userId, secret and expire added
  QString userId;
  QString secret;
};

class BackendPeer final : public Peer {
 public:
  static constexpr const char* kProjectId = "velmorinvpn";
  static constexpr const char* kDatabaseId = "velmorinvpn";
  /// The label that lets a user read "private_servers".
  static constexpr const char* kPremiumLabel = "premium";

  BackendPeer();
  ~BackendPeer() override;

  /// Adds a user with a verified e-mail address and answers its id.
  QString addUser(const QString& email, const QString& password, const QString& name = {},
                  const QStringList& labels = {});
  void setLabels(const QString& userId, const QStringList& labels);
  /// The user record as the account read answers it; nothing for an unknown id.
  std::optional<QJsonObject> user(const QString& userId) const;
  int sessionCount(const QString& userId) const;
  /// Adds a session of another device to the user: the members of `device` ("osName",
  /// "osVersion", "clientName", "clientVersion", "deviceBrand", "deviceModel", "ip",
  /// "countryName", "$updatedAt", ...) replace those of the session record. Answers its id.
  QString addSession(const QString& userId, const QJsonObject& device);

  /// Creates or replaces a document (its id from "$id", else a new one) and tells the realtime
  /// subscribers; answers the stored document.
  QJsonObject putDocument(const QString& collection, QJsonObject data);
  void removeDocument(const QString& collection, const QString& documentId);
  QList<QJsonObject> documents(const QString& collection) const;

  const QList<CapturedMail>& mails() const;
  /// Called with every captured mail (the development server prints them).
  void setMailListener(std::function<void(const CapturedMail&)> listener);

  /// Each pair of "Origin" and "User-Agent" the backend's requests carried, once, in the order
  /// first seen (requests without either are left out).
  const QList<SeenClient>& clients() const;
  /// Called with each pair the first time a request carries it (the development server prints
  /// them).
  void setClientListener(std::function<void(const SeenClient&)> listener);

  int realtimeConnections() const;
  /// Drops every realtime connection without a close handshake, as a failing network would.
  void dropRealtimeConnections();

  std::optional<PeerReply> handle(const PeerRequest& request) override;
  bool takeWebSocket(std::unique_ptr<QWebSocket>& socket) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace velmorin::peers
