#pragma once

// The backend client's service handles: account (with sessions), documents, function executions
// and realtime, each bound to one AppwriteClient, with the records they answer. Every call throws
// AppwriteException.

#include "core/appwrite/appwrite_client.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmorin {

/// A backend account (the fields the client uses).
struct AppwriteUser {
  QString id;
  QString email;
  QString name;
  bool emailVerification = false;
  QStringList labels;
  QJsonObject prefs;
  QString registration;
  friend bool operator==(const AppwriteUser&, const AppwriteUser&) = default;
  static AppwriteUser fromJson(const QJsonObject& json);
};

/// A session of the account.
struct AppwriteSession {
  QString id;
  QString userId;
  QString createdAt;
  QString expire;
  QString provider;
  QString ip;
  QString osName;
  QString clientName;
  QString deviceName;
  QString countryName;
  bool current = false;
  QString updatedAt;
  QString osVersion;
  QString clientType;
  QString clientVersion;
  QString deviceBrand;
  QString deviceModel;
  friend bool operator==(const AppwriteSession&, const AppwriteSession&) = default;
  static AppwriteSession fromJson(const QJsonObject& json);
};

struct AppwriteSessionList {
  int total = 0;
  QList<AppwriteSession> sessions;
};

/// The answer of the mail requests (verification, recovery).
struct AppwriteToken {
  QString id;
  QString userId;
  QString expire;
  static AppwriteToken fromJson(const QJsonObject& json);
};

/// A document: its system fields and the whole JSON object (`data`, system fields included).
struct AppwriteDocument {
  QString id;
  QString collectionId;
  QString databaseId;
  QString createdAt;
  QString updatedAt;
  QJsonObject data;
  friend bool operator==(const AppwriteDocument&, const AppwriteDocument&) = default;
  static AppwriteDocument fromJson(const QJsonObject& json);
};

struct AppwriteDocumentList {
  int total = 0;
  QList<AppwriteDocument> documents;
};

/// A function execution.
struct AppwriteExecution {
  QString id;
  QString functionId;
  QString status;  // "waiting", "processing", "completed", "failed"
  int responseStatusCode = 0;
  QString responseBody;
  QString errors;
  static AppwriteExecution fromJson(const QJsonObject& json);
};

/// Query texts of the document lists (the backend's JSON query syntax).
namespace AppwriteQuery {
QString equal(const QString& attribute, const QJsonValue& value);
QString notEqual(const QString& attribute, const QJsonValue& value);
QString orderAsc(const QString& attribute);
QString orderDesc(const QString& attribute);
QString limit(int count);
QString offset(int count);
}  // namespace AppwriteQuery

/// The account and its sessions. Calls are virtual so that tests can replace single answers.
class AppwriteAccount {
 public:
  explicit AppwriteAccount(AppwriteClient client = AppwriteClient::unconfigured());
  virtual ~AppwriteAccount() = default;
  const AppwriteClient& client() const { return client_; }

  /// GET /account: the signed-in account.
  virtual QCoro::Task<AppwriteUser> get();
  /// POST /account; `userId` "unique()" lets the backend choose.
  virtual QCoro::Task<AppwriteUser> create(QString userId, QString email, QString password,
                                           std::optional<QString> name = std::nullopt);
  virtual QCoro::Task<AppwriteSession> createEmailPasswordSession(QString email, QString password);
  virtual QCoro::Task<AppwriteSessionList> listSessions();
  /// "current" names the calling session.
  virtual QCoro::Task<AppwriteSession> getSession(QString sessionId);
  virtual QCoro::Task<> deleteSession(QString sessionId);
  virtual QCoro::Task<> deleteSessions();
  virtual QCoro::Task<QJsonObject> getPrefs();
  virtual QCoro::Task<AppwriteUser> updatePrefs(QJsonObject prefs);
  virtual QCoro::Task<AppwriteUser> updateName(QString name);
  virtual QCoro::Task<AppwriteUser> updatePassword(
      QString password, std::optional<QString> oldPassword = std::nullopt);
  virtual QCoro::Task<AppwriteUser> updateEmail(QString email, QString password);
  /// Mails a link to `url` with userId and secret.
  virtual QCoro::Task<AppwriteToken> createVerification(QString url);
  virtual QCoro::Task<AppwriteToken> updateVerification(QString userId, QString secret);
  virtual QCoro::Task<AppwriteToken> createRecovery(QString email, QString url);
  virtual QCoro::Task<AppwriteToken> updateRecovery(QString userId, QString secret,
                                                    QString password);

 private:
  AppwriteClient client_;
};

/// Documents of the project's databases.
class AppwriteDatabases {
 public:
  explicit AppwriteDatabases(AppwriteClient client = AppwriteClient::unconfigured());
  virtual ~AppwriteDatabases() = default;
  const AppwriteClient& client() const { return client_; }

  virtual QCoro::Task<AppwriteDocumentList> listDocuments(QString databaseId, QString collectionId,
                                                          QStringList queries = {});
  virtual QCoro::Task<AppwriteDocument> getDocument(QString databaseId, QString collectionId,
                                                    QString documentId, QStringList queries = {});

 private:
  AppwriteClient client_;
};

/// Function executions.
class AppwriteFunctions {
 public:
  explicit AppwriteFunctions(AppwriteClient client = AppwriteClient::unconfigured());
  virtual ~AppwriteFunctions() = default;
  const AppwriteClient& client() const { return client_; }

  /// Runs the function; synchronous unless `async` (the answer then carries the result).
  virtual QCoro::Task<AppwriteExecution> createExecution(QString functionId,
                                                         std::optional<QString> body = std::nullopt,
                                                         bool async = false);

 private:
  AppwriteClient client_;
};

/// Realtime channels.
class AppwriteRealtime {
 public:
  explicit AppwriteRealtime(AppwriteClient client = AppwriteClient::unconfigured());
  virtual ~AppwriteRealtime() = default;
  const AppwriteClient& client() const { return client_; }

  virtual Stream<AppwriteRealtimeMessage> subscribe(QStringList channels);

 private:
  AppwriteClient client_;
};

/// The client the service handles bind to: an unconfigured one in offline mode (read once) and
/// while no connect has produced a client or the last one failed; while a new connect runs, the
/// previous client.
AppwriteClient boundAppwriteClient(Ref& ref);

inline const auto appwriteAccountProvider = Provider<std::shared_ptr<AppwriteAccount>>(
    "appwriteAccountProvider",
    [](Ref& ref) { return std::make_shared<AppwriteAccount>(boundAppwriteClient(ref)); });
inline const auto appwriteDatabasesProvider = Provider<std::shared_ptr<AppwriteDatabases>>(
    "appwriteDatabasesProvider",
    [](Ref& ref) { return std::make_shared<AppwriteDatabases>(boundAppwriteClient(ref)); });
inline const auto appwriteFunctionsProvider = Provider<std::shared_ptr<AppwriteFunctions>>(
    "appwriteFunctionsProvider",
    [](Ref& ref) { return std::make_shared<AppwriteFunctions>(boundAppwriteClient(ref)); });
inline const auto appwriteRealtimeProvider = Provider<std::shared_ptr<AppwriteRealtime>>(
    "appwriteRealtimeProvider",
    [](Ref& ref) { return std::make_shared<AppwriteRealtime>(boundAppwriteClient(ref)); });

}  // namespace velmorin
