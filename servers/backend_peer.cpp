#include "servers/backend_peer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <map>
#include <vector>

namespace velmorin::peers {

QString isoTime(const QDateTime& time) {
  return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz+00:00"));
}

namespace {

const QString kPrefix = QStringLiteral("/v1");

QString randomHex(int bytes) {
  QByteArray data(bytes, Qt::Uninitialized);
  QRandomGenerator::system()->generate(data.begin(), data.end());
  return QString::fromLatin1(data.toHex());
}

QString newId() { return randomHex(10); }

PeerReply error(int status, const QString& type, const QString& message) {
  return PeerReply::json(status, QJsonObject{{QStringLiteral("message"), message},
                                             {QStringLiteral("code"), status},
                                             {QStringLiteral("type"), type},
                                             {QStringLiteral("version"), QStringLiteral("1.5.7")}});
}

PeerReply unauthorized() {
  return error(401, QStringLiteral("general_unauthorized_scope"),
               QStringLiteral("User (role: guests) missing scope (account)"));
}

QJsonObject bodyOf(const PeerRequest& request) {
  return QJsonDocument::fromJson(request.body).object();
}

// The system a user agent names, as the backend reports it in a session's "osName": "Windows" for
// the Windows client's "(Windows NT; <computer>)" and the bare "windows" it sends when it cannot
// read its computer name, "Linux" for any other.
QString systemOf(const QString& userAgent) {
  const bool windows =
      userAgent.contains(QLatin1String("(Windows NT;")) || userAgent == QLatin1String("windows");
  return windows ? QStringLiteral("Windows") : QStringLiteral("Linux");
}

QString html(const QString& title, const QString& content) {
  return QStringLiteral(
             "<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
             "<body><h1>%1</h1>%2</body></html>")
      .arg(title.toHtmlEscaped(), content);
}

}  // namespace

// Named, not anonymous: what coroutine frames and classes with linkage hold must have
// linkage too, or GCC warns (-Wsubobject-linkage).
namespace backend_peer_parts {

struct User {
  QString id;
  QString email;
  QString password;
  QString name;
  QStringList labels;
  QJsonObject prefs;
  bool emailVerification = false;
  QDateTime created;
  QDateTime updated;
};

struct Session {
  QString id;
  QString userId;
  QString secret;
  QDateTime created;
  QString clientName;
  QJsonObject device;  // what the backend read of the device (osVersion, deviceModel, ...)
};

struct Secret {
  QString userId;
  QString kind;
};

struct Payment {
  QString userId;
  QString planId;
  bool done = false;
};

struct Subscriber {
  QWebSocket* socket;
  QStringList channels;
  QString userId;
};

}  // namespace backend_peer_parts

namespace {
using namespace backend_peer_parts;
}  // namespace

struct BackendPeer::Impl {
  std::map<QString, User> users;
  std::map<QString, Session> sessions;
  std::map<QString, Secret> secrets;  // one-time secrets of the mailed links
  std::map<QString, Payment> payments;
  // collection → id → document, in creation order through "$createdAt".
  std::map<QString, std::map<QString, QJsonObject>> collections;
  QList<CapturedMail> mails;
  std::function<void(const CapturedMail&)> mailListener;
  QList<SeenClient> clients;
  std::function<void(const SeenClient&)> clientListener;
  std::vector<std::unique_ptr<QWebSocket>> sockets;
  std::vector<Subscriber> subscribers;
  QDateTime lastStamp;

  void see(const PeerRequest& request) {
    const SeenClient client{QString::fromUtf8(request.header("origin")),
                            QString::fromUtf8(request.header("user-agent"))};
    if ((client.origin.isEmpty() && client.userAgent.isEmpty()) || clients.contains(client)) return;
    clients << client;
    if (clientListener) clientListener(client);
  }

  // Strictly increasing times, so that documents created in one millisecond keep their order.
  QDateTime now() {
    QDateTime t = QDateTime::currentDateTimeUtc();
    if (lastStamp.isValid() && t <= lastStamp) t = lastStamp.addMSecs(1);
    lastStamp = t;
    return t;
  }

  static QString cookieName() { return QStringLiteral("a_session_") + QLatin1String(kProjectId); }

  QJsonObject userJson(const User& user) const {
    return QJsonObject{
        {QStringLiteral("$id"), user.id},
        {QStringLiteral("$createdAt"), isoTime(user.created)},
        {QStringLiteral("$updatedAt"), isoTime(user.updated)},
        {QStringLiteral("name"), user.name},
        {QStringLiteral("registration"), isoTime(user.created)},
        {QStringLiteral("status"), true},
        {QStringLiteral("labels"), QJsonArray::fromStringList(user.labels)},
        {QStringLiteral("passwordUpdate"), isoTime(user.updated)},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("phone"), QString()},
        {QStringLiteral("emailVerification"), user.emailVerification},
        {QStringLiteral("phoneVerification"), false},
        {QStringLiteral("mfa"), false},
        {QStringLiteral("prefs"), user.prefs},
        {QStringLiteral("targets"), QJsonArray()},
        {QStringLiteral("accessedAt"), isoTime(user.updated)},
    };
  }

  QJsonObject sessionJson(const Session& session, bool current) const {
    const User& user = users.at(session.userId);
    QJsonObject json;
    for (const char* key : {"providerAccessToken", "providerAccessTokenExpiry",
                            "providerRefreshToken", "osCode", "osVersion", "clientType",
                            "clientCode", "clientVersion", "clientEngine", "clientEngineVersion",
                            "deviceName", "deviceBrand", "deviceModel", "secret", "mfaUpdatedAt"})
      json.insert(QLatin1String(key), QString());
    json.insert(QStringLiteral("$id"), session.id);
    json.insert(QStringLiteral("$createdAt"), isoTime(session.created));
    json.insert(QStringLiteral("$updatedAt"), isoTime(session.created));
    json.insert(QStringLiteral("userId"), session.userId);
    json.insert(QStringLiteral("expire"), isoTime(session.created.addYears(1)));
    json.insert(QStringLiteral("provider"), QStringLiteral("email"));
    json.insert(QStringLiteral("providerUid"), user.email);
    json.insert(QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    json.insert(QStringLiteral("osName"), QStringLiteral("Linux"));
    json.insert(QStringLiteral("clientName"), session.clientName);
    json.insert(QStringLiteral("countryCode"), QStringLiteral("--"));
    json.insert(QStringLiteral("countryName"), QStringLiteral("Unknown"));
    json.insert(QStringLiteral("current"), current);
    json.insert(QStringLiteral("factors"), QJsonArray{QStringLiteral("password")});
    for (auto it = session.device.begin(); it != session.device.end(); ++it)
      json.insert(it.key(), it.value());
    return json;
  }

  QJsonObject tokenJson(const QString& userId) const {
    return QJsonObject{
        {QStringLiteral("$id"), newId()},
        {QStringLiteral("$createdAt"), isoTime(QDateTime::currentDateTimeUtc())},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("secret"), QString()},
        {QStringLiteral("expire"), isoTime(QDateTime::currentDateTimeUtc().addSecs(3600))},
        {QStringLiteral("phrase"), QString()}};
  }

  // The session named by the request's cookie.
  Session* sessionOf(const QByteArray& cookieHeader) {
    for (const QByteArray& pair : cookieHeader.split(';')) {
      const qsizetype equals = pair.indexOf('=');
      if (equals < 0 || pair.left(equals).trimmed() != cookieName().toUtf8()) continue;
      const QByteArray value = pair.mid(equals + 1).trimmed();
      for (auto& [id, session] : sessions)
        if (session.secret.toUtf8() == value) return &session;
    }
    return nullptr;
  }

  User* userByEmail(const QString& email) {
    for (auto& [id, user] : users)
      if (user.email.compare(email, Qt::CaseInsensitive) == 0) return &user;
    return nullptr;
  }

  QString createUser(QString id, const QString& email, const QString& password,
                     const QString& name) {
    if (id.isEmpty() || id == QStringLiteral("unique()")) id = newId();
    User user;
    user.id = id;
    user.email = email;
    user.password = password;
    user.name = name;
    user.created = user.updated = now();
    users[id] = user;
    return id;
  }

  PeerReply sessionReply(const Session& session, const PeerRequest& request) {
    PeerReply reply = PeerReply::json(201, sessionJson(session, true));
    QNetworkCookie cookie(cookieName().toUtf8(), session.secret.toUtf8());
    cookie.setPath(QStringLiteral("/"));
    cookie.setHttpOnly(true);
    cookie.setSecure(request.tls);
    cookie.setExpirationDate(session.created.addYears(1));
    reply.headers.append({"Set-Cookie", cookie.toRawForm()});
    QNetworkCookie legacy = cookie;
    legacy.setName(cookieName().toUtf8() + "_legacy");
    reply.headers.append({"Set-Cookie", legacy.toRawForm()});
    return reply;
  }

  static PeerReply expiredCookies(PeerReply reply) {
    for (const QByteArray& name : {cookieName().toUtf8(), cookieName().toUtf8() + "_legacy"}) {
      QNetworkCookie cookie(name, QByteArray());
      cookie.setPath(QStringLiteral("/"));
      cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
      reply.headers.append({"Set-Cookie", cookie.toRawForm()});
    }
    return reply;
  }

  void capture(const User& user, const QString& kind, const QString& pageUrl) {
    const QString secret = randomHex(32);
    secrets[secret] = {user.id, kind};
    QUrl link(pageUrl);
    QUrlQuery query(link);
    query.addQueryItem(QStringLiteral("userId"), user.id);
    query.addQueryItem(QStringLiteral("secret"), secret);
    query.addQueryItem(QStringLiteral("expire"),
                       isoTime(QDateTime::currentDateTimeUtc().addSecs(3600)));
    link.setQuery(query);
    CapturedMail mail{user.email, kind, link.toString(QUrl::FullyEncoded), user.id, secret};
    mails << mail;
    if (mailListener) mailListener(mail);
  }

  // The mailed link's secret of `kind`, for the user it was made for: still unused?
  bool redeemable(const QString& kind, const QString& userId, const QString& secret) const {
    const auto it = secrets.find(secret);
    return it != secrets.end() && it->second.kind == kind && it->second.userId == userId &&
           users.contains(userId);
  }

  // Uses the secret once: verifies the address, or sets `password` for a recovery. Answers the
  // user, or nothing for a secret that is unknown, used or made for another user or kind.
  User* redeem(const QString& kind, const QString& userId, const QString& secret,
               const QString& password) {
    if (!redeemable(kind, userId, secret)) return nullptr;
    secrets.erase(secret);
    User& owner = users.at(userId);
    if (kind == QStringLiteral("recovery"))
      owner.password = password;
    else
      owner.emailVerification = true;
    owner.updated = now();
    return &owner;
  }

  // The public web site's pages behind the mailed links: "/auth/verify" confirms the address and
  // offers the way back into the client; "/auth/password/reset-password.html" asks for a new
  // password (GET) and sets it (POST).
  std::optional<PeerReply> sitePage(const PeerRequest& r) {
    const auto page = [](int status, const QString& title, const QString& content) {
      return PeerReply::text(status, html(title, content).toUtf8(), "text/html; charset=utf-8");
    };
    const auto invalid = [&page] {
      return page(
          400, QStringLiteral("Invalid link"),
          QStringLiteral(
              "<p>This link is invalid, was already used or belongs to another request.</p>"));
    };
    if (r.path == QStringLiteral("/auth/verify") && r.method == "GET") {
      if (!redeem(QStringLiteral("verification"), r.query.queryItemValue(QStringLiteral("userId")),
                  r.query.queryItemValue(QStringLiteral("secret")), {}))
        return invalid();
      return page(
          200, QStringLiteral("Email verified"),
          QStringLiteral(
              "<p><a href=\"velmorinvpn://app/auth/verified\">Return to the application</a></p>"));
    }
    if (r.path != QStringLiteral("/auth/password/reset-password.html")) return std::nullopt;
    const QUrlQuery form(
        QString::fromUtf8(QByteArray(r.body).replace('+', ' ')));  // a form's spaces
    const QUrlQuery& fields = r.method == "POST" ? form : r.query;
    const QString userId = fields.queryItemValue(QStringLiteral("userId"), QUrl::FullyDecoded);
    const QString secret = fields.queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded);
    if (!redeemable(QStringLiteral("recovery"), userId, secret)) return invalid();
    const QString password = form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    if (r.method == "POST" && password.size() >= 8) {
      redeem(QStringLiteral("recovery"), userId, secret, password);
      return page(200, QStringLiteral("Password changed"),
                  QStringLiteral("<p>Sign in with the new password.</p>"));
    }
    const QString hint =
        r.method == "POST" ? QStringLiteral("<p>At least 8 characters.</p>") : QString();
    return page(
        r.method == "POST" ? 400 : 200, QStringLiteral("New password"),
        hint + QStringLiteral(
                   "<form method=\"post\"><input type=\"hidden\" name=\"userId\" value=\"%1\">"
                   "<input type=\"hidden\" name=\"secret\" value=\"%2\">"
                   "<input type=\"password\" name=\"password\" minlength=\"8\">"
                   "<button type=\"submit\">Set password</button></form>")
                   .arg(userId.toHtmlEscaped(), secret.toHtmlEscaped()));
  }

  // ---- account ----

  PeerReply account(const PeerRequest& r, const QStringList& parts) {
    Session* session = sessionOf(r.header("cookie"));
    User* user = session ? &users.at(session->userId) : nullptr;
    const QString sub = parts.value(1);
    const QJsonObject body = bodyOf(r);
    const auto touched = [this](User& u) {
      u.updated = now();
      return PeerReply::json(200, userJson(u));
    };

    if (parts.size() == 1 && r.method == "GET")
      return user ? PeerReply::json(200, userJson(*user)) : unauthorized();
    if (parts.size() == 1 && r.method == "POST") {
      const QString email = body.value(QStringLiteral("email")).toString();
      const QString password = body.value(QStringLiteral("password")).toString();
      if (!email.contains(QLatin1Char('@')))
        return error(400, QStringLiteral("general_argument_invalid"),
                     QStringLiteral("Invalid `email` param: Value must be a valid email address"));
      if (password.size() < 8)
        return error(
            400, QStringLiteral("general_argument_invalid"),
            QStringLiteral(
                "Invalid `password` param: Password must be between 8 and 256 characters long."));
      if (userByEmail(email))
        return error(
            409, QStringLiteral("user_already_exists"),
            QStringLiteral(
                "A user with the same id, email, or phone already exists in this project."));
      const QString id = createUser(body.value(QStringLiteral("userId")).toString(), email,
                                    password, body.value(QStringLiteral("name")).toString());
      return PeerReply::json(201, userJson(users.at(id)));
    }
    if (sub == QStringLiteral("sessions") && parts.value(2) == QStringLiteral("email") &&
        r.method == "POST") {
      if (session)
        return error(
            401, QStringLiteral("user_session_already_exists"),
            QStringLiteral("Creation of a session is prohibited when a session is active."));
      User* found = userByEmail(body.value(QStringLiteral("email")).toString());
      if (!found || found->password != body.value(QStringLiteral("password")).toString())
        return error(401, QStringLiteral("user_invalid_credentials"),
                     QStringLiteral("Invalid credentials. Please check the email and password."));
      const QString userAgent = QString::fromUtf8(r.header("user-agent"));
      Session created{newId(), found->id, randomHex(32), now(), userAgent, {}};
      created.device.insert(QStringLiteral("osName"), systemOf(userAgent));
      sessions[created.id] = created;
      return sessionReply(created, r);
    }
    if (sub == QStringLiteral("recovery") && r.method == "POST") {
      if (User* found = userByEmail(body.value(QStringLiteral("email")).toString())) {
        capture(*found, QStringLiteral("recovery"), body.value(QStringLiteral("url")).toString());
        return PeerReply::json(201, tokenJson(found->id));
      }
      return error(404, QStringLiteral("user_not_found"),
                   QStringLiteral("User with the requested ID could not be found."));
    }
    if ((sub == QStringLiteral("recovery") || sub == QStringLiteral("verification")) &&
        r.method == "PUT") {
      User* owner = redeem(sub, body.value(QStringLiteral("userId")).toString(),
                           body.value(QStringLiteral("secret")).toString(),
                           body.value(QStringLiteral("password")).toString());
      if (!owner)
        return error(401, QStringLiteral("user_invalid_token"),
                     QStringLiteral("Invalid token passed in the request."));
      return PeerReply::json(200, tokenJson(owner->id));
    }

    if (!user) return unauthorized();
    if (sub == QStringLiteral("prefs") && r.method == "GET")
      return PeerReply::json(200, user->prefs);
    if (sub == QStringLiteral("prefs") && r.method == "PATCH") {
      user->prefs = body.value(QStringLiteral("prefs")).toObject();
      return touched(*user);
    }
    if (sub == QStringLiteral("name") && r.method == "PATCH") {
      user->name = body.value(QStringLiteral("name")).toString();
      return touched(*user);
    }
    if (sub == QStringLiteral("password") && r.method == "PATCH") {
      if (user->password != body.value(QStringLiteral("oldPassword")).toString())
        return error(401, QStringLiteral("user_invalid_credentials"),
                     QStringLiteral("Invalid credentials. Please check the email and password."));
      if (body.value(QStringLiteral("password")).toString().size() < 8)
        return error(
            400, QStringLiteral("general_argument_invalid"),
            QStringLiteral(
                "Invalid `password` param: Password must be between 8 and 256 characters long."));
      user->password = body.value(QStringLiteral("password")).toString();
      return touched(*user);
    }
    if (sub == QStringLiteral("email") && r.method == "PATCH") {
      if (user->password != body.value(QStringLiteral("password")).toString())
        return error(401, QStringLiteral("user_invalid_credentials"),
                     QStringLiteral("Invalid credentials. Please check the email and password."));
      const QString email = body.value(QStringLiteral("email")).toString();
      if (User* other = userByEmail(email); other && other != user)
        return error(409, QStringLiteral("user_target_already_exists"),
                     QStringLiteral("A target with the same ID already exists."));
      user->email = email;
      user->emailVerification = false;
      return touched(*user);
    }
    if (sub == QStringLiteral("verification") && r.method == "POST") {
      capture(*user, QStringLiteral("verification"), body.value(QStringLiteral("url")).toString());
      return PeerReply::json(201, tokenJson(user->id));
    }
    if (sub == QStringLiteral("sessions")) {
      const QString which = parts.value(2);
      if (which.isEmpty() && r.method == "GET") {
        QJsonArray list;
        for (const auto& [id, s] : sessions)
          if (s.userId == user->id) list.append(sessionJson(s, id == session->id));
        return PeerReply::json(200, QJsonObject{{QStringLiteral("total"), list.size()},
                                                {QStringLiteral("sessions"), list}});
      }
      if (which.isEmpty() && r.method == "DELETE") {
        std::erase_if(sessions, [&](const auto& entry) { return entry.second.userId == user->id; });
        return expiredCookies(PeerReply::empty());
      }
      const QString id = which == QStringLiteral("current") ? session->id : which;
      const auto it = sessions.find(id);
      if (it == sessions.end() || it->second.userId != user->id)
        return error(404, QStringLiteral("user_session_not_found"),
                     QStringLiteral("The current user session could not be found."));
      const bool current = id == session->id;
      if (r.method == "GET") return PeerReply::json(200, sessionJson(it->second, current));
      if (r.method == "DELETE") {
        sessions.erase(it);
        return current ? expiredCookies(PeerReply::empty()) : PeerReply::empty();
      }
    }
    return error(404, QStringLiteral("general_route_not_found"),
                 QStringLiteral("The requested route was not found."));
  }

  // ---- documents ----

  // Whether the user (empty: a guest) may read the collection; subscriptions: only their own.
  bool mayRead(const QString& collection, const QString& userId) const {
    if (collection == QStringLiteral("private_servers")) {
      const auto it = users.find(userId);
      return it != users.end() && it->second.labels.contains(QLatin1String(kPremiumLabel));
    }
    if (collection == QStringLiteral("subscriptions")) return !userId.isEmpty();
    return true;
  }

  bool visible(const QString& collection, const QJsonObject& document,
               const QString& userId) const {
    if (collection != QStringLiteral("subscriptions")) return true;
    return document.value(QStringLiteral("userId")).toString() == userId;
  }

  PeerReply documentsRoute(const PeerRequest& r, const QStringList& parts) {
    // databases/{db}/collections/{collection}/documents[/{id}]
    if (parts.size() < 5 || parts[2] != QStringLiteral("collections") ||
        parts[4] != QStringLiteral("documents"))
      return error(404, QStringLiteral("general_route_not_found"),
                   QStringLiteral("The requested route was not found."));
    if (parts[1] != QLatin1String(kDatabaseId))
      return error(404, QStringLiteral("database_not_found"), QStringLiteral("Database not found"));
    const QString collection = parts[3];
    if (!collections.contains(collection))
      return error(404, QStringLiteral("collection_not_found"),
                   QStringLiteral("Collection with the requested ID could not be found."));
    Session* session = sessionOf(r.header("cookie"));
    const QString userId = session ? session->userId : QString();
    if (r.method != "GET")
      return error(
          401, QStringLiteral("user_unauthorized"),
          QStringLiteral("The current user is not authorized to perform the requested action."));
    if (!mayRead(collection, userId))
      return error(
          401, QStringLiteral("user_unauthorized"),
          QStringLiteral("The current user is not authorized to perform the requested action."));
    const auto& store = collections.at(collection);
    if (parts.size() == 6) {
      const auto it = store.find(parts[5]);
      if (it == store.end() || !visible(collection, it->second, userId))
        return error(404, QStringLiteral("document_not_found"),
                     QStringLiteral("Document with the requested ID could not be found."));
      return PeerReply::json(200, it->second);
    }
    return listDocuments(r, collection, userId);
  }

  PeerReply listDocuments(const PeerRequest& r, const QString& collection, const QString& userId) {
    QList<QJsonObject> rows;
    for (const auto& [id, doc] : collections.at(collection))
      if (visible(collection, doc, userId)) rows << doc;
    std::sort(rows.begin(), rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
      return a.value(QStringLiteral("$createdAt")).toString() <
             b.value(QStringLiteral("$createdAt")).toString();
    });
    int limit = 25;
    int offset = 0;
    for (const QString& text : r.queryValues(QStringLiteral("queries[]"))) {
      const QJsonObject query = QJsonDocument::fromJson(text.toUtf8()).object();
      const QString method = query.value(QStringLiteral("method")).toString();
      const QString attribute = query.value(QStringLiteral("attribute")).toString();
      const QJsonArray values = query.value(QStringLiteral("values")).toArray();
      if (method == QStringLiteral("equal") || method == QStringLiteral("notEqual")) {
        const bool keep = method == QStringLiteral("equal");
        rows.removeIf(
            [&](const QJsonObject& doc) { return values.contains(doc.value(attribute)) != keep; });
      } else if (method == QStringLiteral("orderAsc") || method == QStringLiteral("orderDesc")) {
        const bool asc = method == QStringLiteral("orderAsc");
        std::stable_sort(rows.begin(), rows.end(), [&](const QJsonObject& a, const QJsonObject& b) {
          const QJsonValue x = a.value(attribute), y = b.value(attribute);
          const bool less =
              x.isDouble() ? x.toDouble() < y.toDouble() : x.toString() < y.toString();
          const bool more =
              x.isDouble() ? y.toDouble() < x.toDouble() : y.toString() < x.toString();
          return asc ? less : more;
        });
      } else if (method == QStringLiteral("limit")) {
        limit = values.at(0).toInt();
      } else if (method == QStringLiteral("offset")) {
        offset = values.at(0).toInt();
      } else {
        return error(400, QStringLiteral("general_query_invalid"),
                     QStringLiteral("Invalid query: ") + text);
      }
    }
    QJsonArray page;
    for (qsizetype i = offset; i < rows.size() && page.size() < limit; ++i) page.append(rows[i]);
    return PeerReply::json(200, QJsonObject{{QStringLiteral("total"), rows.size()},
                                            {QStringLiteral("documents"), page}});
  }

  // ---- functions ----

  PeerReply execution(const PeerRequest& r, const QString& functionId) {
    Session* session = sessionOf(r.header("cookie"));
    const QJsonObject body = bodyOf(r);
    int status = 200;
    QJsonObject answer;
    if (functionId == QStringLiteral("delete_account")) {
      if (!session) {
        status = 401;
        answer = {{QStringLiteral("error"), QStringLiteral("not signed in")}};
      } else {
        const QString userId = session->userId;
        std::erase_if(sessions, [&](const auto& e) { return e.second.userId == userId; });
        auto& subscriptions = collections[QStringLiteral("subscriptions")];
        std::erase_if(subscriptions, [&](const auto& e) {
          return e.second.value(QStringLiteral("userId")).toString() == userId;
        });
        users.erase(userId);
        answer = {{QStringLiteral("success"), true}};
      }
    } else if (functionId == QStringLiteral("yookassa")) {
      const QJsonObject request =
          QJsonDocument::fromJson(body.value(QStringLiteral("body")).toString().toUtf8()).object();
      const QString planId = request.value(QStringLiteral("planId")).toString();
      if (!session || session->userId != request.value(QStringLiteral("userId")).toString()) {
        answer = {{QStringLiteral("error"), QStringLiteral("Unauthorized")}};
      } else if (!collections[QStringLiteral("plans")].contains(planId)) {
        answer = {{QStringLiteral("error"), QStringLiteral("Unknown plan")}};
      } else {
        const QString paymentId = newId();
        payments[paymentId] = {session->userId, planId};
        answer = {
            {QStringLiteral("paymentUrl"), r.baseUrl() + QStringLiteral("/pay/") + paymentId}};
      }
    } else {
      return error(404, QStringLiteral("function_not_found"),
                   QStringLiteral("Function with the requested ID could not be found."));
    }
    const QString stamp = isoTime(QDateTime::currentDateTimeUtc());
    return PeerReply::json(
        201, QJsonObject{{QStringLiteral("$id"), newId()},
                         {QStringLiteral("$createdAt"), stamp},
                         {QStringLiteral("$updatedAt"), stamp},
                         {QStringLiteral("$permissions"), QJsonArray()},
                         {QStringLiteral("functionId"), functionId},
                         {QStringLiteral("trigger"), QStringLiteral("http")},
                         {QStringLiteral("status"), QStringLiteral("completed")},
                         {QStringLiteral("requestMethod"),
                          body.value(QStringLiteral("method")).toString(QStringLiteral("POST"))},
                         {QStringLiteral("requestPath"),
                          body.value(QStringLiteral("path")).toString(QStringLiteral("/"))},
                         {QStringLiteral("requestHeaders"), QJsonArray()},
                         {QStringLiteral("responseStatusCode"), status},
                         {QStringLiteral("responseBody"),
                          QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))},
                         {QStringLiteral("responseHeaders"), QJsonArray()},
                         {QStringLiteral("logs"), QString()},
                         {QStringLiteral("errors"), QString()},
                         {QStringLiteral("duration"), 0.01}});
  }

  // The local payment page: GET shows the plan and a button, POST pays.
  PeerReply paymentPage(const PeerRequest& r, const QString& paymentId) {
    const auto it = payments.find(paymentId);
    if (it == payments.end())
      return PeerReply::text(404, html(QStringLiteral("Unknown payment"), {}).toUtf8(),
                             "text/html; charset=utf-8");
    Payment& payment = it->second;
    const auto& plans = collections[QStringLiteral("plans")];
    const QJsonObject plan =
        plans.contains(payment.planId) ? plans.at(payment.planId) : QJsonObject();
    if (r.method == "POST" && !payment.done && users.contains(payment.userId)) {
      payment.done = true;
      const QDateTime start = QDateTime::currentDateTimeUtc();
      put(QStringLiteral("subscriptions"),
          QJsonObject{
              {QStringLiteral("userId"), payment.userId},
              {QStringLiteral("planId"), payment.planId},
              {QStringLiteral("status"), QStringLiteral("active")},
              {QStringLiteral("startDate"), isoTime(start)},
              {QStringLiteral("endDate"),
               isoTime(start.addDays(plan.value(QStringLiteral("duration_days")).toInt(30)))},
              {QStringLiteral("amount"), plan.value(QStringLiteral("price"))},
              {QStringLiteral("currency"), plan.value(QStringLiteral("currency"))},
              {QStringLiteral("isTrial"), false}});
      User& user = users.at(payment.userId);
      if (!user.labels.contains(QLatin1String(kPremiumLabel)))
        user.labels << QLatin1String(kPremiumLabel);
    }
    if (payment.done)
      return PeerReply::text(200,
                             html(QStringLiteral("Payment complete"),
                                  QStringLiteral("<p>You can return to the application.</p>"))
                                 .toUtf8(),
                             "text/html; charset=utf-8");
    const QString content =
        QStringLiteral(
            "<p>%1: %2 %3</p><form method=\"post\"><button type=\"submit\">Pay</button></form>")
            .arg(plan.value(QStringLiteral("name")).toString().toHtmlEscaped())
            .arg(plan.value(QStringLiteral("price")).toDouble())
            .arg(plan.value(QStringLiteral("currency")).toString().toHtmlEscaped());
    return PeerReply::text(200, html(QStringLiteral("Development payment"), content).toUtf8(),
                           "text/html; charset=utf-8");
  }

  QJsonObject put(const QString& collection, QJsonObject data) {
    auto& store = collections[collection];
    QString id = data.value(QStringLiteral("$id")).toString();
    if (id.isEmpty()) id = newId();
    const auto existing = store.find(id);
    const bool created = existing == store.end();
    const QString stamp = isoTime(now());
    data.insert(QStringLiteral("$id"), id);
    data.insert(QStringLiteral("$collectionId"), collection);
    data.insert(QStringLiteral("$databaseId"), QLatin1String(kDatabaseId));
    if (!data.contains(QStringLiteral("$createdAt")))
      data.insert(
          QStringLiteral("$createdAt"),
          created ? stamp : existing->second.value(QStringLiteral("$createdAt")).toString());
    data.insert(QStringLiteral("$updatedAt"), stamp);
    data.insert(QStringLiteral("$permissions"), QJsonArray());
    store[id] = data;
    broadcast(collection, data, created ? QStringLiteral("create") : QStringLiteral("update"));
    return data;
  }

  // ---- realtime ----

  void broadcast(const QString& collection, const QJsonObject& document, const QString& action) {
    const QString base = QStringLiteral("databases.%1.collections.%2.documents")
                             .arg(QLatin1String(kDatabaseId), collection);
    const QString id = document.value(QStringLiteral("$id")).toString();
    const QStringList channels = {QStringLiteral("documents"), base, base + QLatin1Char('.') + id};
    const QStringList events = {base + QLatin1Char('.') + id + QLatin1Char('.') + action,
                                base + QLatin1Char('.') + id,
                                base + QStringLiteral(".*.") + action,
                                base + QStringLiteral(".*"),
                                QStringLiteral("databases.*.collections.*.documents.*.") + action,
                                QStringLiteral("databases.*.collections.*.documents.*")};
    for (const Subscriber& s : subscribers) {
      QStringList matched;
      for (const QString& channel : s.channels)
        if (channels.contains(channel)) matched << channel;
      if (matched.isEmpty() || !mayRead(collection, s.userId) ||
          !visible(collection, document, s.userId))
        continue;
      const QJsonObject message{
          {QStringLiteral("type"), QStringLiteral("event")},
          {QStringLiteral("data"),
           QJsonObject{{QStringLiteral("events"), QJsonArray::fromStringList(events)},
                       {QStringLiteral("channels"), QJsonArray::fromStringList(matched)},
                       {QStringLiteral("timestamp"), isoTime(QDateTime::currentDateTimeUtc())},
                       {QStringLiteral("payload"), document}}}};
      s.socket->sendTextMessage(
          QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
  }

  void forget(QWebSocket* socket) {
    std::erase_if(subscribers, [socket](const Subscriber& s) { return s.socket == socket; });
    for (auto& owned : sockets)
      if (owned.get() == socket) {
        owned.release()->deleteLater();
      }
    std::erase_if(sockets, [](const auto& owned) { return !owned; });
  }
};

BackendPeer::BackendPeer() : d_(std::make_unique<Impl>()) {
  for (const char* collection :
       {"subscriptions", "plans", "app_versions", "domains", "private_servers", "public_servers"})
    d_->collections[QLatin1String(collection)];
}

BackendPeer::~BackendPeer() {
  for (auto& socket : d_->sockets) socket->disconnect();
}

QString BackendPeer::addUser(const QString& email, const QString& password, const QString& name,
                             const QStringList& labels) {
  const QString id = d_->createUser({}, email, password, name);
  d_->users.at(id).labels = labels;
  d_->users.at(id).emailVerification = true;
  return id;
}

QString BackendPeer::addSession(const QString& userId, const QJsonObject& device) {
  Session added{newId(),
                userId,
                randomHex(32),
                d_->now(),
                device.value(QStringLiteral("clientName")).toString(),
                device};
  d_->sessions[added.id] = added;
  return added.id;
}

void BackendPeer::setLabels(const QString& userId, const QStringList& labels) {
  auto& user = d_->users.at(userId);
  user.labels = labels;
  user.updated = d_->now();
}

std::optional<QJsonObject> BackendPeer::user(const QString& userId) const {
  const auto it = d_->users.find(userId);
  if (it == d_->users.end()) return std::nullopt;
  return d_->userJson(it->second);
}

int BackendPeer::sessionCount(const QString& userId) const {
  return static_cast<int>(std::count_if(d_->sessions.begin(), d_->sessions.end(),
                                        [&](const auto& e) { return e.second.userId == userId; }));
}

QJsonObject BackendPeer::putDocument(const QString& collection, QJsonObject data) {
  return d_->put(collection, std::move(data));
}

void BackendPeer::removeDocument(const QString& collection, const QString& documentId) {
  auto& store = d_->collections[collection];
  const auto it = store.find(documentId);
  if (it == store.end()) return;
  const QJsonObject document = it->second;
  store.erase(it);
  d_->broadcast(collection, document, QStringLiteral("delete"));
}

QList<QJsonObject> BackendPeer::documents(const QString& collection) const {
  QList<QJsonObject> list;
  const auto it = d_->collections.find(collection);
  if (it != d_->collections.end())
    for (const auto& [id, doc] : it->second) list << doc;
  return list;
}

const QList<CapturedMail>& BackendPeer::mails() const { return d_->mails; }

void BackendPeer::setMailListener(std::function<void(const CapturedMail&)> listener) {
  d_->mailListener = std::move(listener);
}

const QList<SeenClient>& BackendPeer::clients() const { return d_->clients; }

void BackendPeer::setClientListener(std::function<void(const SeenClient&)> listener) {
  d_->clientListener = std::move(listener);
}

int BackendPeer::realtimeConnections() const { return static_cast<int>(d_->subscribers.size()); }

void BackendPeer::dropRealtimeConnections() {
  const auto subscribers = d_->subscribers;
  for (const Subscriber& s : subscribers) s.socket->abort();
}

std::optional<PeerReply> BackendPeer::handle(const PeerRequest& request) {
  if (request.path.startsWith(QStringLiteral("/pay/")))
    return d_->paymentPage(request, request.path.mid(5));
  if (request.path.startsWith(QStringLiteral("/auth/"))) return d_->sitePage(request);
  if (!request.path.startsWith(kPrefix + QLatin1Char('/'))) return std::nullopt;
  d_->see(request);
  if (request.header("x-appwrite-project") != kProjectId)
    return error(404, QStringLiteral("project_not_found"),
                 QStringLiteral("Project with the requested ID could not be found."));
  const QStringList parts =
      request.path.mid(kPrefix.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  const QString root = parts.value(0);
  if (root == QStringLiteral("account")) return d_->account(request, parts);
  if (root == QStringLiteral("databases")) return d_->documentsRoute(request, parts);
  if (root == QStringLiteral("functions") && parts.size() == 3 &&
      parts[2] == QStringLiteral("executions") && request.method == "POST")
    return d_->execution(request, parts[1]);
  return error(404, QStringLiteral("general_route_not_found"),
               QStringLiteral("The requested route was not found."));
}

bool BackendPeer::takeWebSocket(std::unique_ptr<QWebSocket>& socket) {
  const QUrl url = socket->requestUrl();
  if (url.path() != kPrefix + QStringLiteral("/realtime")) return false;
  QWebSocket* raw = socket.get();
  d_->sockets.push_back(std::move(socket));
  const QUrlQuery query(url);
  const QStringList channels = queryValues(query, QStringLiteral("channels[]"));
  const auto fail = [raw](const QString& message) {
    raw->sendTextMessage(QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("error")},
                                  {QStringLiteral("data"),
                                   QJsonObject{{QStringLiteral("code"), 1008},
                                               {QStringLiteral("message"), message}}}})
            .toJson(QJsonDocument::Compact)));
    raw->close(QWebSocketProtocol::CloseCodePolicyViolated, message);
  };
  QObject::connect(raw, &QWebSocket::disconnected, raw, [this, raw] { d_->forget(raw); });
  if (queryValues(query, QStringLiteral("project")) != QStringList{QLatin1String(kProjectId)}) {
    fail(QStringLiteral("Missing or unknown project ID"));
    return true;
  }
  if (channels.isEmpty()) {
    fail(QStringLiteral("Missing channels"));
    return true;
  }
  QByteArray cookies;
  for (const auto& name : raw->request().rawHeaderList())
    if (name.compare("cookie", Qt::CaseInsensitive) == 0) cookies = raw->request().rawHeader(name);
  Session* session = d_->sessionOf(cookies);
  const QString userId = session ? session->userId : QString();
  d_->subscribers.push_back({raw, channels, userId});
  QObject::connect(raw, &QWebSocket::textMessageReceived, raw, [raw](const QString& text) {
    if (QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("type")).toString() ==
        QStringLiteral("ping"))
      raw->sendTextMessage(QStringLiteral("{\"type\":\"pong\"}"));
  });
  const QJsonValue user = session ? QJsonValue(d_->userJson(d_->users.at(userId))) : QJsonValue();
  raw->sendTextMessage(QString::fromUtf8(
      QJsonDocument(
          QJsonObject{{QStringLiteral("type"), QStringLiteral("connected")},
                      {QStringLiteral("data"), QJsonObject{{QStringLiteral("channels"),
                                                            QJsonArray::fromStringList(channels)},
                                                           {QStringLiteral("user"), user}}}})
          .toJson(QJsonDocument::Compact)));
  return true;
}

}  // namespace velmorin::peers
