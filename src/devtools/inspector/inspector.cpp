#include "devtools/inspector/inspector.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <functional>

namespace velmorin::inspector {
namespace {

// Limit of one request line: queries are short; a peer that sends more is dropped.
constexpr qint64 kMaxLine = 64 * 1024;

// A property of the attached Accessible object, which is a child of the object it is attached to.
QString accessible(const QObject* object, const char* property) {
  for (const QObject* child : object->children()) {
    if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
      return child->property(property).toString();
  }
  return {};
}

QString accessibleName(const QObject* object) { return accessible(object, "name"); }

// A popup's visible item carries no name of its own: the popup object (its QObject parent) does.
const QObject* namedObject(const QQuickItem* item) {
  if (item->objectName().isEmpty() && item->parent() &&
      !qobject_cast<QQuickItem*>(item->parent()) && item->parent()->inherits("QQuickPopup"))
    return item->parent();
  return item;
}

bool nameMatches(const QQuickItem* item, const QString& name) {
  const QObject* named = namedObject(item);
  return named->objectName() == name || item->objectName() == name ||
         accessibleName(named) == name || accessibleName(item) == name;
}

QRectF sceneRect(const QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The part of the control a user sees: inside the window and inside every ancestor that clips
// (a list's row half under the window's edge or scrolled half out of its list shows only a part).
QRectF seenRect(const QQuickItem* item) {
  if (!item->window()) return {};
  QRectF rect = sceneRect(item) & QRectF(0, 0, item->window()->width(), item->window()->height());
  for (const QQuickItem* at = item->parentItem(); at && !rect.isEmpty(); at = at->parentItem())
    if (at->clip()) rect &= sceneRect(at);
  return rect;
}

// Shown: visible with every ancestor, not fully transparent, and some of it seen.
bool shown(const QQuickItem* item) {
  if (!item->isVisible() || !item->window() || !item->window()->isVisible()) return false;
  for (const QQuickItem* at = item; at; at = at->parentItem())
    if (at->opacity() <= 0.0) return false;
  return !seenRect(item).isEmpty();
}

QList<QQuickWindow*> windows() {
  QList<QQuickWindow*> result;
  for (QWindow* window : QGuiApplication::topLevelWindows())
    if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible())
      result << quick;
  return result;
}

void walk(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
  visit(item);
  for (QQuickItem* child : item->childItems()) walk(child, visit);
}

struct Query {
  QString name, text, contains, under;
  bool all = false;

  static Query from(const QJsonObject& json) {
    return {json.value("name").toString(), json.value("text").toString(),
            json.value("contains").toString(), json.value("under").toString(),
            json.value("all").toBool(false)};
  }

  bool matches(QQuickItem* item) const {
    if (!all && !shown(item)) return false;
    if (!name.isEmpty() && !nameMatches(item, name)) return false;
    const QVariant itemText = item->property("text");
    if (!text.isEmpty() && (!itemText.isValid() || itemText.toString() != text)) return false;
    if (!contains.isEmpty() && (!itemText.isValid() || !itemText.toString().contains(contains)))
      return false;
    if (!under.isEmpty()) {
      bool found = false;
      for (QQuickItem* at = item->parentItem(); at && !found; at = at->parentItem())
        found = nameMatches(at, under);
      if (!found) return false;
    }
    return true;
  }
};

QList<QQuickItem*> find(const Query& query) {
  QList<QQuickItem*> result;
  for (QQuickWindow* window : windows())
    walk(window->contentItem(), [&](QQuickItem* item) {
      if (query.matches(item)) result << item;
    });
  return result;
}

QJsonObject describe(QQuickItem* item) {
  const QObject* named = namedObject(item);
  const QRectF rect = sceneRect(item);
  QJsonObject json{{"objectName", named->objectName()},
                   {"accessibleName",
                    accessibleName(named).isEmpty() ? accessibleName(item) : accessibleName(named)},
                   {"accessibleDescription", accessible(named, "description")},
                   {"className", QString::fromLatin1(item->metaObject()->className())},
                   {"visible", shown(item)},
                   {"enabled", item->isEnabled()},
                   {"x", rect.x()},
                   {"y", rect.y()},
                   {"width", rect.width()},
                   {"height", rect.height()},
                   {"windowWidth", item->window() ? item->window()->width() : 0}};
  if (const QVariant text = item->property("text"); text.isValid()) json["text"] = text.toString();
  if (const QVariant checked = item->property("checked"); checked.isValid())
    json["checked"] = checked.toBool();
  return json;
}

QList<QAction*> trayActions() {
  QList<QAction*> result;
  std::function<void(QMenu*)> collect = [&](QMenu* menu) {
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      if (action->menu())
        collect(action->menu());
      else
        result << action;
    }
  };
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(widget); menu && !menu->parentWidget()) collect(menu);
  return result;
}

// The toolkit's file dialog shown now (a widget, outside the item tree), and its list of files.
QFileDialog* shownFileDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
      return dialog;
  return nullptr;
}

QAbstractItemView* fileList(QFileDialog* dialog) {
  auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
  return list && list->isVisible() ? list : dialog->findChild<QAbstractItemView*>("treeView");
}

QJsonObject fileDialogOp(const QString& op, const QJsonObject& request) {
  QFileDialog* dialog = shownFileDialog();
  QAbstractItemView* list = dialog ? fileList(dialog) : nullptr;
  if (!list || !list->model()) return {{"ok", false}, {"error", "no file dialog is shown"}};
  const QModelIndex root = list->rootIndex();
  QModelIndex named;
  QJsonArray names;
  for (int row = 0; row < list->model()->rowCount(root); ++row) {
    const QModelIndex index = list->model()->index(row, 0, root);
    names << index.data().toString();
    if (index.data().toString() == request.value("text").toString()) named = index;
  }
  if (op == "fileDialog")
    return {{"ok", true},
            {"title", dialog->windowTitle()},
            {"directory", dialog->directory().absolutePath()},
            {"names", names}};
  // "fileDialogOpen": a double click on the entry, as a user opens a folder or chooses a file.
  if (!named.isValid()) return {{"ok", false}, {"error", "no such entry in the file dialog"}};
  list->scrollTo(named);
  const QPoint centre = list->visualRect(named).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
  return {{"ok", true}};
}

void typeInto(QQuickWindow* window, const QString& text) {
  // One key per character, an emoji's two halves together.
  for (const char32_t c : text.toUcs4()) {
    const QString typed = QString::fromUcs4(&c, 1);
    if (c >= 0x20 && c < 0x7f) {
      QTest::keyClick(window, static_cast<char>(c));
    } else {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, typed);
      QCoreApplication::sendEvent(window, &press);
      QCoreApplication::sendEvent(window, &release);
    }
  }
}

QJsonValue toJson(const QVariant& value) {
  const QJsonValue json = QJsonValue::fromVariant(value);
  if (!json.isNull() || value.isNull()) return json;
  return value.toString();
}

QJsonObject error(const QString& text) { return {{"ok", false}, {"error", text}}; }

QJsonObject handle(const QJsonObject& request) {
  const QString op = request.value("op").toString();
  if (op == "actions") {
    QJsonArray texts;
    for (QAction* action : trayActions()) texts << action->text();
    return {{"ok", true}, {"actions", texts}};
  }
  if (op == "trigger") {
    for (QAction* action : trayActions()) {
      if (action->text() != request.value("text").toString()) continue;
      if (!action->isEnabled()) return error("the tray menu's entry is disabled");
      // After the answer went out: the entry may end the process.
      QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
      return {{"ok", true}};
    }
    return error("no such entry in the tray menu");
  }
  if (op == "key") {
    QQuickWindow* window = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow());
    if (!window && !windows().isEmpty()) window = windows().first();
    if (!window) return error("no window");
    const QKeySequence sequence(request.value("key").toString());
    if (sequence.isEmpty()) return error("unknown key");
    QTest::keySequence(window, sequence);
    return {{"ok", true}};
  }
  if (op == "fileDialog" || op == "fileDialogOpen") return fileDialogOp(op, request);
  if (op == "log") {
    QTextStream(stderr) << "[inspector] " << request.value("text").toString() << Qt::endl;
    return {{"ok", true}};
  }
  if (op == "tree") {
    QString tree;
    for (QQuickWindow* window : windows())
      walk(window->contentItem(), [&](QQuickItem* item) {
        if (!shown(item)) return;
        const QJsonObject d = describe(item);
        tree += QStringLiteral("%1 objectName=%2 name=%3 text=%4 at %5,%6 %7x%8\n")
                    .arg(d["className"].toString(), d["objectName"].toString(),
                         d["accessibleName"].toString(), d["text"].toString())
                    .arg(d["x"].toDouble())
                    .arg(d["y"].toDouble())
                    .arg(d["width"].toDouble())
                    .arg(d["height"].toDouble());
      });
    return {{"ok", true}, {"tree", tree}};
  }

  const Query query = Query::from(request.value("query").toObject());
  const QList<QQuickItem*> items = find(query);
  if (op == "find") {
    QJsonArray list;
    for (QQuickItem* item : items) list << describe(item);
    return {{"ok", true}, {"items", list}};
  }
  if (items.isEmpty()) return error("no control matches");
  QQuickItem* item = items.first();
  if (op == "property") {
    const QString name = request.value("property").toString();
    const QObject* named = namedObject(item);
    QVariant value = named->property(name.toUtf8().constData());
    if (!value.isValid()) value = item->property(name.toUtf8().constData());
    if (!value.isValid()) return error("no such property");
    return {{"ok", true}, {"value", toJson(value)}};
  }
  if (op == "reveal") {
    // What a user does with the wheel: the nearest scrolling ancestor brings the control into view.
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
      if (!at->inherits("QQuickFlickable")) continue;
      auto* content = at->property("contentItem").value<QQuickItem*>();
      if (!content) break;
      const QRectF rect = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
      const qreal most = qMax(0.0, at->property("contentHeight").toReal() - at->height());
      const qreal y = qBound(0.0, rect.center().y() - at->height() / 2, most);
      at->setProperty("contentY", y);
      return {{"ok", true}};
    }
    return error("the control is not inside a scrolling view");
  }
  if (op == "click") {
    if (!shown(item)) return error("the control is not shown");
    if (!item->isEnabled()) return error("the control is disabled");
    // The middle of what the user sees of it: the middle of a row half under the window's edge
    // is outside the window, where a click reaches nothing.
    const QPointF centre = seenRect(item).center();
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return {{"ok", true}};
  }
  if (op == "type") {
    if (!shown(item)) return error("the control is not shown");
    item->window()->requestActivate();
    item->forceActiveFocus(Qt::MouseFocusReason);
    typeInto(item->window(), request.value("text").toString());
    return {{"ok", true}};
  }
  return error("unknown op");
}

// One connection: answers each request line. On loopback TCP the first line must be the token;
// anything else drops the connection before a request is read. Socket: QLocalSocket or QTcpSocket.
template <class Socket>
class Connection : public QObject {
 public:
  Connection(Socket* socket, QByteArray token)
      : QObject(socket), socket_(socket), token_(std::move(token)) {
    connect(socket, &Socket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &Socket::readyRead, this, &Connection::serve);
  }

 private:
  void serve() {
    while (socket_->canReadLine()) {
      const QByteArray line = socket_->readLine(kMaxLine).trimmed();
      if (!token_.isEmpty()) {
        if (!sameBytes(line, token_)) {
          QTextStream(stderr) << "[inspector] a connection without the token refused" << Qt::endl;
          socket_->abort();
          return;
        }
        token_.clear();
        answer({{"ok", true}});
        continue;
      }
      QJsonParseError parseError;
      const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
      answer(document.isObject() ? handle(document.object())
                                 : error(QStringLiteral("not a JSON object")));
    }
    if (socket_->bytesAvailable() > kMaxLine) socket_->abort();
  }

  void answer(const QJsonObject& json) {
    socket_->write(QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n');
    socket_->flush();  // before a tray entry that ends the process runs
  }

  // Compares in time that does not depend on where the first difference is.
  static bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
  }

  Socket* socket_;
  QByteArray token_;
};

// A local socket (a file system socket, a named pipe on Windows) for the user only.
class LocalServer : public QObject {
 public:
  explicit LocalServer(const QString& path) : QObject(qApp) {
    QLocalServer::removeServer(path);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path)) {
      QTextStream(stderr) << "[inspector] cannot listen on " << path << ": "
                          << server_.errorString() << Qt::endl;
      return;
    }
    connect(&server_, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* socket = server_.nextPendingConnection())
        new Connection<QLocalSocket>(socket, {});
    });
  }

 private:
  QLocalServer server_;
};

// Loopback TCP, where the test's side cannot reach the local socket (a Windows build under Wine
// driven from the host). Every local user can reach the port, so a connection proves itself with
// the token of VELMORIN_INSPECTOR_TOKEN on its first line.
// A client started by the one before it (an update's setup program) inherits its address and
// token: it takes the port once that one has ended, and tries again while the port is taken.
class TcpServer : public QObject {
 public:
  TcpServer(quint16 port, const QByteArray& token) : QObject(qApp), port_(port), token_(token) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection())
        new Connection<QTcpSocket>(socket, token_);
    });
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &TcpServer::listen);
    listen();
  }

 private:
  static constexpr int kRetryMs = 200;
  static constexpr int kRetries = 300;  // a minute

  void listen() {
    if (server_.listen(QHostAddress::LocalHost, port_)) {
      retry_.stop();
      return;
    }
    if (server_.serverError() == QAbstractSocket::AddressInUseError && ++retries_ <= kRetries) {
      retry_.start();
      return;
    }
    retry_.stop();
    QTextStream(stderr) << "[inspector] cannot listen on 127.0.0.1:" << port_ << ": "
                        << server_.errorString() << Qt::endl;
  }

  QTcpServer server_;
  QTimer retry_;
  int retries_ = 0;
  quint16 port_;
  QByteArray token_;
};

// The shortest token accepted: a guess must not be within reach.
constexpr qsizetype kMinTokenLength = 32;

}  // namespace

void startIfRequested() {
  const QString address = qEnvironmentVariable("VELMORIN_INSPECTOR");
  if (address.isEmpty()) return;
  static const QString tcpPrefix = QStringLiteral("tcp:127.0.0.1:");
  if (!address.startsWith(QStringLiteral("tcp:"))) {
    new LocalServer(address);
    return;
  }
  bool isNumber = false;
  const uint port =
      address.startsWith(tcpPrefix) ? address.mid(tcpPrefix.size()).toUInt(&isNumber) : 0;
  const QByteArray token = qgetenv("VELMORIN_INSPECTOR_TOKEN");
  if (!isNumber || port == 0 || port > 65535) {
    QTextStream(stderr) << "[inspector] not an address of the form tcp:127.0.0.1:PORT: " << address
                        << Qt::endl;
  } else if (token.size() < kMinTokenLength) {
    QTextStream(stderr) << "[inspector] loopback TCP needs VELMORIN_INSPECTOR_TOKEN of at least "
                        << kMinTokenLength << " characters" << Qt::endl;
  } else {
    new TcpServer(static_cast<quint16>(port), token);
  }
}

}  // namespace velmorin::inspector
