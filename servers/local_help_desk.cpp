#include "servers/local_help_desk.h"

#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <map>
#include <stdexcept>
#include <vector>

namespace velmorin::testing {

namespace {}  // namespace

// Named, not anonymous: what coroutine frames and classes with linkage hold must have
// linkage too, or GCC warns (-Wsubobject-linkage).
namespace local_help_desk_parts {

struct Contact {
  qint64 id = 0;
  QString sourceId;
  QString pubsubToken;
  QJsonValue name, email, identifier;

  QJsonObject json() const {
    return {{"id", id},     {"source_id", sourceId}, {"pubsub_token", pubsubToken},
            {"name", name}, {"email", email},        {"identifier", identifier}};
  }
};

struct Conversation {
  qint64 id = 0;
  QString sourceId;
  QJsonArray messages;
};

struct Rule {
  QByteArray method;
  QString pathEnd;
  int value = 0;
  int times = 0;
};

struct Socket {
  std::unique_ptr<QWebSocket> socket;
  QString pubsubToken;  // empty until subscribed
};

}  // namespace local_help_desk_parts

namespace {

using namespace local_help_desk_parts;

// A page of the desk's own site with a preview (title, description, picture), for links in
// the chat.
constexpr char kGuidePage[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Setup guide</title>
<meta property="og:title" content="Velmorin setup guide">
<meta property="og:description" content="Install the client, sign in and connect in three steps.">
<meta property="og:image" content="/pages/setup-guide.svg">
</head><body><h1>Setup guide</h1></body></html>
)";
constexpr char kGuidePicture[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="520" height="280">
<rect width="520" height="280" fill="#3b5bdb"/><circle cx="260" cy="140" r="80" fill="#ffffff" opacity="0.85"/>
<path d="M220 140 l28 28 l52 -60" stroke="#3b5bdb" stroke-width="16" fill="none"/></svg>
)";

QByteArray methodName(QHttpServerRequest::Method m) {
  switch (m) {
    case QHttpServerRequest::Method::Get:
      return "GET";
    case QHttpServerRequest::Method::Post:
      return "POST";
    case QHttpServerRequest::Method::Put:
      return "PUT";
    case QHttpServerRequest::Method::Delete:
      return "DELETE";
    case QHttpServerRequest::Method::Patch:
      return "PATCH";
    case QHttpServerRequest::Method::Head:
      return "HEAD";
    default:
      return "OTHER";
  }
}

QByteArray json(const QJsonValue& v) {
  return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                     : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

QString channelIdentifier(const QString& token) {
  return QString::fromUtf8(json(QJsonObject{{"channel", "RoomChannel"}, {"pubsub_token", token}}));
}

// The value of `key="..."` in a header (up to the next quote), or empty.
QByteArray quotedParameter(const QByteArray& header, const QByteArray& key) {
  const QByteArray marker = key + "=\"";
  qsizetype at = 0;
  while ((at = header.indexOf(marker, at)) >= 0) {
    // The parameter must start a word: "name" is not the end of "filename".
    if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ';') break;
    at += marker.size();
  }
  if (at < 0) return {};
  const qsizetype start = at + marker.size();
  const qsizetype end = header.indexOf('"', start);
  return end < 0 ? QByteArray() : header.mid(start, end - start);
}

}  // namespace

struct LocalHelpDesk::Impl {
  QHttpServer server;
  quint16 port = 0;
  QList<Request> requests;
  QList<QJsonObject> frames;
  std::map<QString, Contact> contacts;  // by source id
  std::map<qint64, Conversation> conversations;
  std::vector<Rule> failures, delays;
  std::vector<std::unique_ptr<Socket>> sockets;
  qint64 nextId = 1;
  int agentDelayMs = -1;
  bool down = false;
  QObject context;

  std::optional<int> takeRule(std::vector<Rule>& rules, const Request& r) {
    for (Rule& rule : rules) {
      if (rule.times > 0 && rule.method == r.method && r.path.endsWith(rule.pathEnd)) {
        --rule.times;
        return rule.value;
      }
    }
    return std::nullopt;
  }

  struct Answer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
  };
  // Uploaded attachments by file name, served back at "/files/<name>".
  std::map<QString, std::pair<QByteArray, QByteArray>> files;

  static Answer notFound() { return {404, R"({"error":"not found"})"}; }

  Answer handle(const Request& r) {
    QStringList segments;
    for (const QString& s : r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
      segments << QUrl::fromPercentEncoding(s.toUtf8());
    if (segments.size() == 2 && segments[0] == QLatin1String("files") && r.method == "GET") {
      const auto file = files.find(segments[1]);
      if (file == files.end()) return notFound();
      return {200, file->second.second, file->second.first};
    }
    if (r.method == "GET" && r.path == QLatin1String("/pages/setup-guide.html"))
      return {200, kGuidePage, "text/html; charset=utf-8"};
    if (r.method == "GET" && r.path == QLatin1String("/pages/setup-guide.svg"))
      return {200, kGuidePicture, "image/svg+xml"};
    // public/api/v1/inboxes/<inbox>/contacts[/<source>[/conversations[/<id>/messages]]]
    if (segments.size() < 6 ||
        segments.mid(0, 4) != QStringList{"public", "api", "v1", "inboxes"} ||
        segments[5] != QLatin1String("contacts"))
      return notFound();
    if (segments.size() == 6 && r.method == "POST") return createContact(r.body);
    if (segments.size() < 7) return notFound();
    const auto contact = contacts.find(segments[6]);
    if (contact == contacts.end()) return notFound();
    if (segments.size() == 7 && r.method == "GET") return {200, json(contact->second.json())};
    if (segments.size() < 8 || segments[7] != QLatin1String("conversations")) return notFound();
    if (segments.size() == 8 && r.method == "POST") return createConversation(contact->second);
    if (segments.size() == 8 && r.method == "GET") {
      QJsonArray list;
      for (const auto& [id, c] : conversations)
        if (c.sourceId == contact->second.sourceId) list.append(conversationJson(c));
      return {200, json(list)};
    }
    bool ok = false;
    const qint64 conversationId = segments.value(8).toLongLong(&ok);
    const auto conversation = conversations.find(conversationId);
    if (segments.size() != 10 || segments[9] != QLatin1String("messages") || !ok ||
        conversation == conversations.end() ||
        conversation->second.sourceId != contact->second.sourceId)
      return notFound();
    if (r.method == "GET") return {200, json(conversation->second.messages)};
    if (r.method == "POST") return createMessage(contact->second, conversation->second, r);
    return notFound();
  }

  Answer createContact(const QByteArray& body) {
    const QJsonObject user = QJsonDocument::fromJson(body).object();
    Contact c;
    c.id = nextId++;
    c.sourceId = QStringLiteral("source-%1").arg(c.id);
    c.pubsubToken = QStringLiteral("pubsub-%1").arg(c.id);
    c.name = user.value("name");
    c.email = user.value("email");
    c.identifier = user.value("identifier");
    contacts[c.sourceId] = c;
    return {200, json(c.json())};
  }

  QJsonObject conversationJson(const Conversation& c) const {
    return {{"id", c.id},
            {"inbox_id", 1},
            {"messages", c.messages},
            {"contact", contacts.at(c.sourceId).json()}};
  }

  Answer createConversation(const Contact& contact) {
    Conversation c;
    c.id = nextId++;
    c.sourceId = contact.sourceId;
    conversations[c.id] = c;
    return {200, json(conversationJson(c))};
  }

  QJsonObject addMessage(Conversation& conversation, const QString& content, int messageType,
                         const QJsonObject& sender, const QJsonArray& attachments) {
    const QJsonObject m{{"id", nextId++},
                        {"content", content},
                        {"message_type", messageType},
                        {"content_type", "text"},
                        {"content_attributes", QJsonObject()},
                        {"created_at", QDateTime::currentSecsSinceEpoch()},
                        {"conversation_id", conversation.id},
                        {"attachments", attachments},
                        {"sender", sender}};
    conversation.messages.append(m);
    return m;
  }

  Answer createMessage(const Contact& contact, Conversation& conversation, const Request& r) {
    QString content, echoId;
    QJsonArray attachments;
    if (r.contentType.startsWith("multipart/form-data")) {
      for (const Part& p : r.parts) {
        if (p.name == "content") content = QString::fromUtf8(p.data);
        if (p.name == "echo_id") echoId = QString::fromUtf8(p.data);
        if (p.name != "attachments[]") continue;
        const QString name = QUrl::fromPercentEncoding(p.fileName);
        files[name] = {p.contentType, p.data};
        attachments.append(
            QJsonObject{{"id", nextId++},
                        {"file_type", p.contentType.startsWith("image/") ? "image" : "file"},
                        {"data_url", QStringLiteral("http://127.0.0.1:%1/files/%2")
                                         .arg(port)
                                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(name)))},
                        {"file_size", p.data.size()},
                        {"width", QJsonValue()},
                        {"height", QJsonValue()}});
      }
    } else {
      const QJsonObject body = QJsonDocument::fromJson(r.body).object();
      content = body.value("content").toString();
      echoId = body.value("echo_id").toString();
    }
    const QJsonObject sender{{"id", contact.id}, {"name", contact.name}, {"type", "contact"}};
    const QJsonObject m = addMessage(conversation, content, 0, sender, attachments);
    QJsonObject echoed = m;
    echoed.insert("echo_id", echoId);
    pushEvent(contact.pubsubToken, "message.created", echoed);
    if (agentDelayMs >= 0) {
      const qint64 conversationId = conversation.id;
      QTimer::singleShot(agentDelayMs, &context, [this, conversationId, content] {
        const auto c = conversations.find(conversationId);
        if (c == conversations.end()) return;
        const QJsonObject agent{{"id", 1}, {"name", "Support agent"}, {"type", "user"}};
        const QJsonObject reply = addMessage(
            c->second, QStringLiteral("Thanks for writing! You said: ") + content, 1, agent, {});
        pushEvent(contacts.at(c->second.sourceId).pubsubToken, "message.created", reply);
      });
    }
    return {200, json(m)};
  }

  void pushEvent(const QString& token, const char* event, const QJsonObject& data) {
    const QByteArray frame =
        json(QJsonObject{{"identifier", channelIdentifier(token)},
                         {"message", QJsonObject{{"event", event}, {"data", data}}}});
    for (const auto& s : sockets)
      if (s->pubsubToken == token) s->socket->sendTextMessage(QString::fromUtf8(frame));
  }

  void onSocket(std::unique_ptr<QWebSocket> ws) {
    auto entry = std::make_unique<Socket>();
    entry->socket = std::move(ws);
    Socket* s = entry.get();
    sockets.push_back(std::move(entry));
    QObject::connect(s->socket.get(), &QWebSocket::textMessageReceived, &context,
                     [this, s](const QString& text) {
                       const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
                       frames << frame;
                       if (frame.value("command") != QLatin1String("subscribe")) return;
                       const QString identifier = frame.value("identifier").toString();
                       s->pubsubToken = QJsonDocument::fromJson(identifier.toUtf8())
                                            .object()
                                            .value("pubsub_token")
                                            .toString();
                       s->socket->sendTextMessage(QString::fromUtf8(json(QJsonObject{
                           {"identifier", identifier}, {"type", "confirm_subscription"}})));
                     });
    QObject::connect(s->socket.get(), &QWebSocket::disconnected, &context, [this, s] {
      std::erase_if(sockets, [s](const auto& e) {
        if (e.get() != s) return false;
        e->socket->disconnect();
        e->socket.release()->deleteLater();
        return true;
      });
    });
    s->socket->sendTextMessage(QStringLiteral(R"({"type":"welcome"})"));
  }
};

LocalHelpDesk::LocalHelpDesk(quint16 port) : d_(std::make_unique<Impl>()) {
  QObject::connect(&d_->server, &QAbstractHttpServer::newWebSocketConnection, &d_->context, [this] {
    while (d_->server.hasPendingWebSocketConnections())
      d_->onSocket(d_->server.nextPendingWebSocketConnection());
  });
  // The push channel's upgrade must match a route; the handshake then answers it.
  d_->server.route(QStringLiteral("/cable"),
                   [](const QHttpServerRequest&, QHttpServerResponder&&) {});
  d_->server.setMissingHandler(
      [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        Request r;
        r.method = methodName(request.method());
        r.path = request.url().path(QUrl::FullyEncoded);
        for (const auto& [name, value] : request.headers())
          if (name.compare("content-type", Qt::CaseInsensitive) == 0) r.contentType = value;
        r.body = request.body();
        r.parts = parseMultipart(r.contentType, r.body);
        d_->requests << r;
        Impl::Answer answer;
        if (d_->down)
          answer = {503, R"({"error":"down"})"};
        else if (const auto status = d_->takeRule(d_->failures, r))
          answer = {*status, R"({"error":"scripted failure"})"};
        else
          answer = d_->handle(r);
        const auto send = [answer](QHttpServerResponder& out) {
          out.write(answer.body, answer.contentType,
                    static_cast<QHttpServerResponder::StatusCode>(answer.status));
        };
        if (const auto delay = d_->takeRule(d_->delays, r)) {
          auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
          QTimer::singleShot(*delay, &d_->context, [held, send] { send(*held); });
        } else {
          send(responder);
        }
      });
  d_->port = d_->server.listen(QHostAddress::LocalHost, port);
  if (d_->port == 0) throw std::runtime_error("local help desk could not listen");
}

LocalHelpDesk::~LocalHelpDesk() {
  for (auto& s : d_->sockets) s->socket->disconnect();
}

quint16 LocalHelpDesk::port() const { return d_->port; }
QString LocalHelpDesk::baseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(d_->port);
}
const QList<LocalHelpDesk::Request>& LocalHelpDesk::requests() const { return d_->requests; }
const QList<QJsonObject>& LocalHelpDesk::frames() const { return d_->frames; }
int LocalHelpDesk::contactCount() const { return static_cast<int>(d_->contacts.size()); }
int LocalHelpDesk::conversationCount() const { return static_cast<int>(d_->conversations.size()); }
int LocalHelpDesk::openSockets() const { return static_cast<int>(d_->sockets.size()); }

void LocalHelpDesk::failNext(const QByteArray& method, const QString& pathEnd, int status,
                             int times) {
  d_->failures.push_back({method, pathEnd, status, times});
}

void LocalHelpDesk::delayNext(const QByteArray& method, const QString& pathEnd, int delayMs,
                              int times) {
  d_->delays.push_back({method, pathEnd, delayMs, times});
}

void LocalHelpDesk::pushRaw(const QByteArray& frame) {
  for (const auto& s : d_->sockets) s->socket->sendTextMessage(QString::fromUtf8(frame));
}

void LocalHelpDesk::enableAgent(int delayMs) { d_->agentDelayMs = delayMs; }

void LocalHelpDesk::goDown() {
  d_->down = true;
  for (QTcpServer* server : d_->server.servers()) server->close();
  // The disconnected handlers remove them from the list.
  std::vector<QWebSocket*> open;
  for (const auto& s : d_->sockets) open.push_back(s->socket.get());
  for (QWebSocket* socket : open) socket->abort();
}

void LocalHelpDesk::comeBack() {
  d_->down = false;
  if (d_->server.listen(QHostAddress::LocalHost, d_->port) != d_->port)
    throw std::runtime_error("local help desk could not listen again");
}

QList<LocalHelpDesk::Part> LocalHelpDesk::parseMultipart(const QByteArray& contentType,
                                                         const QByteArray& body) {
  const qsizetype at = contentType.indexOf("boundary=");
  if (!contentType.startsWith("multipart/") || at < 0) return {};
  QByteArray boundary = contentType.mid(at + 9);
  if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
  const QByteArray delimiter = "--" + boundary;
  QList<Part> parts;
  qsizetype pos = body.indexOf(delimiter);
  while (pos >= 0) {
    pos += delimiter.size();
    if (body.mid(pos, 2) == "--") break;  // the closing delimiter
    pos += 2;                             // CRLF after the delimiter
    const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
    const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
    if (headersEnd < 0 || next < 0 || headersEnd > next) break;
    Part part;
    for (const QByteArray& line : body.mid(pos, headersEnd - pos).split('\n')) {
      const QByteArray header = line.trimmed();
      if (header.toLower().startsWith("content-disposition:")) {
        part.name = quotedParameter(header, "name");
        part.fileName = quotedParameter(header, "filename");
      } else if (header.toLower().startsWith("content-type:")) {
        part.contentType = header.mid(13).trimmed();
      }
    }
    part.data = body.mid(headersEnd + 4, next - headersEnd - 4);
    parts << part;
    pos = next + 2;
  }
  return parts;
}

}  // namespace velmorin::testing
