#include "core/appwrite/appwrite_account.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace velmorin {

namespace {

QString text(const QJsonObject& json, const char* key) {
  return json.value(QLatin1String(key)).toString();
}

// A path segment made of an outside value: escaped, so it can never name another path.
QString segment(const QString& value) {
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QJsonObject objectOf(const QJsonValue& answer) {
  if (!answer.isObject())
    throw AppwriteException(QStringLiteral("The backend answered without an object."),
                            QStringLiteral("general_unexpected_response"), 200);
  return answer.toObject();
}

QList<QPair<QString, QString>> queryItems(const QStringList& queries) {
  QList<QPair<QString, QString>> items;
  for (const QString& query : queries) items.append({QStringLiteral("queries[]"), query});
  return items;
}

QString queryText(const QString& method, const QString& attribute, const QJsonArray& values) {
  QJsonObject query{{QStringLiteral("method"), method}};
  if (!attribute.isEmpty()) query.insert(QStringLiteral("attribute"), attribute);
  if (!values.isEmpty()) query.insert(QStringLiteral("values"), values);
  return QString::fromUtf8(QJsonDocument(query).toJson(QJsonDocument::Compact));
}

QJsonArray valuesOf(const QJsonValue& value) {
  return value.isArray() ? value.toArray() : QJsonArray{value};
}

}  // namespace

AppwriteUser AppwriteUser::fromJson(const QJsonObject& json) {
  if (text(json, "$id").isEmpty())
    throw AppwriteException(QStringLiteral("The backend answered a user without an id."),
                            QStringLiteral("general_unexpected_response"), 200);
  QStringList labels;
  for (const QJsonValue& label : json.value(QStringLiteral("labels")).toArray())
    labels << label.toString();
  return AppwriteUser{text(json, "$id"),
                      text(json, "email"),
                      text(json, "name"),
                      json.value(QStringLiteral("emailVerification")).toBool(),
                      labels,
                      json.value(QStringLiteral("prefs")).toObject(),
                      text(json, "registration")};
}

AppwriteSession AppwriteSession::fromJson(const QJsonObject& json) {
  return AppwriteSession{text(json, "$id"),
                         text(json, "userId"),
                         text(json, "$createdAt"),
                         text(json, "expire"),
                         text(json, "provider"),
                         text(json, "ip"),
                         text(json, "osName"),
                         text(json, "clientName"),
                         text(json, "deviceName"),
                         text(json, "countryName"),
                         json.value(QStringLiteral("current")).toBool(),
                         text(json, "$updatedAt"),
                         text(json, "osVersion"),
                         text(json, "clientType"),
                         text(json, "clientVersion"),
                         text(json, "deviceBrand"),
                         text(json, "deviceModel")};
}

AppwriteToken AppwriteToken::fromJson(const QJsonObject& json) {
  return AppwriteToken{text(json, "$id"), text(json, "userId"), text(json, "expire")};
}

AppwriteDocument AppwriteDocument::fromJson(const QJsonObject& json) {
  return AppwriteDocument{text(json, "$id"),         text(json, "$collectionId"),
                          text(json, "$databaseId"), text(json, "$createdAt"),
                          text(json, "$updatedAt"),  json};
}

AppwriteExecution AppwriteExecution::fromJson(const QJsonObject& json) {
  return AppwriteExecution{
      text(json, "$id"),          text(json, "functionId"),
      text(json, "status"),       json.value(QStringLiteral("responseStatusCode")).toInt(),
      text(json, "responseBody"), text(json, "errors")};
}

namespace AppwriteQuery {
QString equal(const QString& attribute, const QJsonValue& value) {
  return queryText(QStringLiteral("equal"), attribute, valuesOf(value));
}
QString notEqual(const QString& attribute, const QJsonValue& value) {
  return queryText(QStringLiteral("notEqual"), attribute, valuesOf(value));
}
QString orderAsc(const QString& attribute) {
  return queryText(QStringLiteral("orderAsc"), attribute, {});
}
QString orderDesc(const QString& attribute) {
  return queryText(QStringLiteral("orderDesc"), attribute, {});
}
QString limit(int count) { return queryText(QStringLiteral("limit"), {}, QJsonArray{count}); }
QString offset(int count) { return queryText(QStringLiteral("offset"), {}, QJsonArray{count}); }
}  // namespace AppwriteQuery

// ---- account ----

AppwriteAccount::AppwriteAccount(AppwriteClient client) : client_(std::move(client)) {}

QCoro::Task<AppwriteUser> AppwriteAccount::get() {
  const QJsonValue answer =
      co_await client_.call(QByteArrayLiteral("GET"), QStringLiteral("/account"));
  co_return AppwriteUser::fromJson(objectOf(answer));
}

QCoro::Task<AppwriteUser> AppwriteAccount::create(QString userId, QString email, QString password,
                                                  std::optional<QString> name) {
  QJsonObject body{{QStringLiteral("userId"), userId},
                   {QStringLiteral("email"), email},
                   {QStringLiteral("password"), password}};
  if (name) body.insert(QStringLiteral("name"), *name);
  const QJsonValue answer =
      co_await client_.call(QByteArrayLiteral("POST"), QStringLiteral("/account"), {}, body);
  co_return AppwriteUser::fromJson(objectOf(answer));
}

QCoro::Task<AppwriteSession> AppwriteAccount::createEmailPasswordSession(QString email,
                                                                         QString password) {
  const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
  const QJsonValue answer = co_await client_.call(
      QByteArrayLiteral("POST"), QStringLiteral("/account/sessions/email"), {}, body);
  co_return AppwriteSession::fromJson(objectOf(answer));
}

QCoro::Task<AppwriteSessionList> AppwriteAccount::listSessions() {
  const QJsonValue answer =
      co_await client_.call(QByteArrayLiteral("GET"), QStringLiteral("/account/sessions"));
  const QJsonObject json = objectOf(answer);
  AppwriteSessionList list{json.value(QStringLiteral("total")).toInt(), {}};
  for (const QJsonValue& session : json.value(QStringLiteral("sessions")).toArray())
    list.sessions << AppwriteSession::fromJson(session.toObject());
  co_return list;
}

QCoro::Task<AppwriteSession> AppwriteAccount::getSession(QString sessionId) {
  const QString path = QStringLiteral("/account/sessions/") + segment(sessionId);
  const QJsonValue answer = co_await client_.call(QByteArrayLiteral("GET"), path);
  co_return AppwriteSession::fromJson(objectOf(answer));
}

QCoro::Task<> AppwriteAccount::deleteSession(QString sessionId) {
  const QString path = QStringLiteral("/account/sessions/") + segment(sessionId);
  co_await client_.call(QByteArrayLiteral("DELETE"), path);
}

QCoro::Task<> AppwriteAccount::deleteSessions() {
  co_await client_.call(QByteArrayLiteral("DELETE"), QStringLiteral("/account/sessions"));
}

QCoro::Task<QJsonObject> AppwriteAccount::getPrefs() {
  const QJsonValue answer =
      co_await client_.call(QByteArrayLiteral("GET"), QStringLiteral("/account/prefs"));
  co_return objectOf(answer);
}

QCoro::Task<AppwriteUser> AppwriteAccount::updatePrefs(QJsonObject prefs) {
  const QJsonObject body{{QStringLiteral("prefs"), prefs}};
  const QJsonValue answer =
      co_await client_.call(QByteArrayLiteral("PATCH"), QStringLiteral("/account/prefs"), {}, body);
  co_return AppwriteUser::fromJson(objectOf(answer));
}

QCoro::Task<AppwriteUser> AppwriteAccount::updateName(QString name) {
  const QJsonObject body{{QStringLiteral("name"), name}};
  const QJsonValue answer =
      co_await client_.call(QByteArrayLiteral("PATCH"), QStringLiteral("/account/name"), {}, body);
  co_return AppwriteUser::fromJson(objectOf(answer));
}

QCoro::Task<AppwriteUser> AppwriteAccount::updatePassword(QString password,
                                                          std::optional<QString> oldPassword) {
  QJsonObject body{{QStringLiteral("password"), password}};
  if (oldPassword) body.insert(QStringLiteral("oldPassword"), *oldPassword);
  const QJsonValue answer = co_await client_.call(QByteArrayLiteral("PATCH"),
                                                  QStringLiteral("/account/password"), {}, body);
  co_return AppwriteUser::fromJson(objectOf(answer));
}

QCoro::Task<AppwriteUser> AppwriteAccount::updateEmail(QString email, QString password) {
  const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
  const QJsonValue answer =
      co_await client_.call(QByteArrayLiteral("PATCH"), QStringLiteral("/account/email"), {}, body);
  co_return AppwriteUser::fromJson(objectOf(answer));
}

QCoro::Task<AppwriteToken> AppwriteAccount::createVerification(QString url) {
  const QJsonObject body{{QStringLiteral("url"), url}};
  const QJsonValue answer = co_await client_.call(
      QByteArrayLiteral("POST"), QStringLiteral("/account/verification"), {}, body);
  co_return AppwriteToken::fromJson(objectOf(answer));
}

QCoro::Task<AppwriteToken> AppwriteAccount::updateVerification(QString userId, QString secret) {
  const QJsonObject body{{QStringLiteral("userId"), userId}, {QStringLiteral("secret"), secret}};
  const QJsonValue answer = co_await client_.call(
      QByteArrayLiteral("PUT"), QStringLiteral("/account/verification"), {}, body);
  co_return AppwriteToken::fromJson(objectOf(answer));
}

QCoro::Task<AppwriteToken> AppwriteAccount::createRecovery(QString email, QString url) {
  const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("url"), url}};
  const QJsonValue answer = co_await client_.call(QByteArrayLiteral("POST"),
                                                  QStringLiteral("/account/recovery"), {}, body);
  co_return AppwriteToken::fromJson(objectOf(answer));
}

QCoro::Task<AppwriteToken> AppwriteAccount::updateRecovery(QString userId, QString secret,
                                                           QString password) {
  const QJsonObject body{{QStringLiteral("userId"), userId},
                         {QStringLiteral("secret"), secret},
                         {QStringLiteral("password"), password}};
  const QJsonValue answer = co_await client_.call(QByteArrayLiteral("PUT"),
                                                  QStringLiteral("/account/recovery"), {}, body);
  co_return AppwriteToken::fromJson(objectOf(answer));
}

// ---- documents ----

AppwriteDatabases::AppwriteDatabases(AppwriteClient client) : client_(std::move(client)) {}

QCoro::Task<AppwriteDocumentList> AppwriteDatabases::listDocuments(QString databaseId,
                                                                   QString collectionId,
                                                                   QStringList queries) {
  const QString path = QStringLiteral("/databases/%1/collections/%2/documents")
                           .arg(segment(databaseId), segment(collectionId));
  const auto query = queryItems(queries);
  const QJsonValue answer = co_await client_.call(QByteArrayLiteral("GET"), path, query);
  const QJsonObject json = objectOf(answer);
  AppwriteDocumentList list{json.value(QStringLiteral("total")).toInt(), {}};
  for (const QJsonValue& document : json.value(QStringLiteral("documents")).toArray())
    list.documents << AppwriteDocument::fromJson(document.toObject());
  co_return list;
}

QCoro::Task<AppwriteDocument> AppwriteDatabases::getDocument(QString databaseId,
                                                             QString collectionId,
                                                             QString documentId,
                                                             QStringList queries) {
  const QString path = QStringLiteral("/databases/%1/collections/%2/documents/%3")
                           .arg(segment(databaseId), segment(collectionId), segment(documentId));
  const auto query = queryItems(queries);
  const QJsonValue answer = co_await client_.call(QByteArrayLiteral("GET"), path, query);
  co_return AppwriteDocument::fromJson(objectOf(answer));
}

// ---- functions ----

AppwriteFunctions::AppwriteFunctions(AppwriteClient client) : client_(std::move(client)) {}

QCoro::Task<AppwriteExecution> AppwriteFunctions::createExecution(QString functionId,
                                                                  std::optional<QString> body,
                                                                  bool async) {
  QJsonObject request{{QStringLiteral("async"), async}};
  if (body) request.insert(QStringLiteral("body"), *body);
  const QString path = QStringLiteral("/functions/%1/executions").arg(segment(functionId));
  const QJsonValue answer = co_await client_.call(QByteArrayLiteral("POST"), path, {}, request);
  co_return AppwriteExecution::fromJson(objectOf(answer));
}

// ---- realtime ----

AppwriteRealtime::AppwriteRealtime(AppwriteClient client) : client_(std::move(client)) {}

Stream<AppwriteRealtimeMessage> AppwriteRealtime::subscribe(QStringList channels) {
  return client_.subscribe(std::move(channels));
}

AppwriteClient boundAppwriteClient(Ref& ref) {
  if (ref.read(appwriteOfflineModeProvider)) return AppwriteClient::unconfigured();
  const AsyncValue<AppwriteClient> client = ref.watch(appwriteClientProvider);
  // A failed connect, and a refresh after one, bind to nothing; a refresh after a client keeps it.
  if (client.hasError()) return AppwriteClient::unconfigured();
  if (const AppwriteClient* value = client.valueOrNull()) return *value;
  return AppwriteClient::unconfigured();
}

}  // namespace velmorin
