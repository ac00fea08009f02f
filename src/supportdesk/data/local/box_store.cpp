#include "supportdesk/data/local/box_store.h"

#include "core/directories/known_folders.h"
#include "core/directories/private_files.h"
#include "core/logger/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace velmorin::supportdesk {

namespace {

[[noreturn]] void fail(const QString& what, const QSqlError& error = {}) {
  throw BoxStoreError(
      (error.isValid() ? what + QStringLiteral(": ") + error.text() : what).toStdString());
}

// Kinds of a key in the table: integer and text keys never meet.
constexpr int kIntegerKey = 0;
constexpr int kTextKey = 1;

QVariant keyValue(const BoxKey& key) {
  if (const auto* n = std::get_if<qint64>(&key)) return QVariant::fromValue(*n);
  return std::get<QString>(key);
}

int keyKind(const BoxKey& key) { return key.index() == 0 ? kIntegerKey : kTextKey; }

/// Creates the file private before the database library sees it (its journal takes the file's
/// mode), and makes an existing file private again.
void prepareStoreFile(const QString& path) {
  try {
    velmorin::preparePrivateFile(path);
  } catch (const PrivateFileError& error) {
    fail(QStringLiteral("cannot make the chat store file private: ") +
         QString::fromUtf8(error.what()));
  }
}

}  // namespace

ChatBoxStore& ChatBoxStore::shared() {
  static ChatBoxStore store;
  // The database driver goes with the application object: close before it does, not at exit.
  static const bool closesWithApplication = (qAddPostRoutine([] { store.close(); }), true);
  Q_UNUSED(closesWithApplication);
  return store;
}

QString ChatBoxStore::standardFolder() { return knownFolderPath(KnownFolder::documents); }

ChatBoxStore::ChatBoxStore() {
  static std::atomic<int> counter{0};
  connection_ = QStringLiteral("velmorin-chat-store-%1").arg(counter++);
}

ChatBoxStore::~ChatBoxStore() { close(); }

bool ChatBoxStore::isInitialised() const { return !folder_.isEmpty(); }

QString ChatBoxStore::filePath() const {
  return folder_.isEmpty() ? QString() : QDir(folder_).filePath(QLatin1String(kFileName));
}

void ChatBoxStore::initialise(const QString& folder) {
  if (folder.isEmpty()) fail(QStringLiteral("no documents folder"));
  if (folder_ == folder) return;
  close();
  if (!QDir().mkpath(folder)) fail(QStringLiteral("cannot create the documents folder"));
  const QString path = QDir(folder).filePath(QLatin1String(kFileName));
  try {
    openFile(folder, path);
  } catch (const BoxStoreError& error) {
    // Kept, not deleted: the user's chat history may still be read from it by hand.
    const std::optional<QString> kept = keepDamagedFile(path);
    if (!kept) throw;
    keepDamagedFile(path + QStringLiteral("-journal"));
    Logger::app().warning(
        QStringLiteral("The chat store was damaged (%1); kept as %2, starting a new one")
            .arg(QString::fromStdString(error.what()), *kept));
    openFile(folder, path);
  }
}

void ChatBoxStore::startAfresh() {
  const QString folder = folder_;
  if (folder.isEmpty()) fail(QStringLiteral("the chat store is not open"));
  const QString path = filePath();
  close();
  if (const std::optional<QString> kept = keepDamagedFile(path)) {
    keepDamagedFile(path + QStringLiteral("-journal"));
    Logger::app().warning(
        QStringLiteral("The chat store was kept as %1, starting a new one").arg(*kept));
  }
  openFile(folder, path);
}

void ChatBoxStore::openFile(const QString& folder, const QString& path) {
  prepareStoreFile(path);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path);
    if (!db.open()) {
      const QSqlError error = db.lastError();
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase(connection_);
      fail(QStringLiteral("cannot open the chat store"), error);
    }
  }
  folder_ = folder;
  try {
    // The file's pages are checked once at opening; a damaged file fails here, not at a later
    // write.
    QSqlQuery check(QSqlDatabase::database(connection_, false));
    if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next())
      fail(QStringLiteral("cannot check the chat store"), check.lastError());
    if (check.value(0).toString() != QStringLiteral("ok"))
      fail(QStringLiteral("the chat store is damaged: ") + check.value(0).toString());
    check.finish();
    exec(QStringLiteral("PRAGMA synchronous = FULL"), {});
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS box_entries ("
                        "box TEXT NOT NULL, key_kind INTEGER NOT NULL, key NOT NULL, "
                        "value BLOB NOT NULL, PRIMARY KEY (box, key_kind, key))"),
         {});
  } catch (...) {
    close();
    throw;
  }
}

void ChatBoxStore::close() {
  boxes_.clear();
  inTransaction_ = false;
  if (folder_.isEmpty()) return;
  folder_.clear();
  {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connection_);
}

void ChatBoxStore::exec(const QString& sql, const std::vector<QVariant>& values) {
  if (folder_.isEmpty()) fail(QStringLiteral("the chat store is not open"));
  QSqlQuery query(QSqlDatabase::database(connection_, false));
  if (!query.prepare(sql)) fail(QStringLiteral("chat store statement failed"), query.lastError());
  for (const QVariant& v : values) query.addBindValue(v);
  if (!query.exec()) fail(QStringLiteral("chat store write failed"), query.lastError());
}

void ChatBoxStore::openBox(const QString& name) {
  if (boxes_.count(name)) return;
  if (folder_.isEmpty()) fail(QStringLiteral("the chat store is not open"));
  QSqlQuery query(QSqlDatabase::database(connection_, false));
  query.prepare(QStringLiteral("SELECT key_kind, key, value FROM box_entries WHERE box = ?"));
  query.addBindValue(name);
  if (!query.exec()) fail(QStringLiteral("cannot read box ") + name, query.lastError());
  Entries loaded;
  while (query.next()) {
    const QVariant key = query.value(1);
    if (query.value(0).toInt() == kIntegerKey)
      loaded[BoxKey(key.toLongLong())] = query.value(2).toByteArray();
    else
      loaded[BoxKey(key.toString())] = query.value(2).toByteArray();
  }
  boxes_[name] = std::move(loaded);
}

bool ChatBoxStore::isOpen(const QString& name) const { return boxes_.count(name) > 0; }

const ChatBoxStore::Entries& ChatBoxStore::entries(const QString& box) const {
  const auto it = boxes_.find(box);
  if (it == boxes_.end()) fail(QStringLiteral("box not open: ") + box);
  return it->second;
}

ChatBoxStore::Entries& ChatBoxStore::entries(const QString& box) {
  const auto it = boxes_.find(box);
  if (it == boxes_.end()) fail(QStringLiteral("box not open: ") + box);
  return it->second;
}

bool ChatBoxStore::isEmpty(const QString& box) const { return entries(box).empty(); }

std::optional<StoredValue> ChatBoxStore::get(const QString& box, const BoxKey& key) const {
  const Entries& e = entries(box);
  const auto it = e.find(key);
  if (it == e.end()) return std::nullopt;
  try {
    return decodeStoredValue(it->second, types_);
  } catch (const StoredValueError& error) {
    throw BoxStoreError(std::string("damaged entry in ") + box.toStdString() + ": " + error.what());
  }
}

void ChatBoxStore::put(const QString& box, const BoxKey& key, const StoredValue& value) {
  Entries& e = entries(box);
  QByteArray bytes = encodeStoredValue(value);
  exec(QStringLiteral("INSERT OR REPLACE INTO box_entries (box, key_kind, key, value) "
                      "VALUES (?, ?, ?, ?)"),
       {box, keyKind(key), keyValue(key), bytes});
  e[key] = std::move(bytes);
}

void ChatBoxStore::remove(const QString& box, const BoxKey& key) {
  Entries& e = entries(box);
  exec(QStringLiteral("DELETE FROM box_entries WHERE box = ? AND key_kind = ? AND key = ?"),
       {box, keyKind(key), keyValue(key)});
  e.erase(key);
}

void ChatBoxStore::clear(const QString& box) {
  Entries& e = entries(box);
  exec(QStringLiteral("DELETE FROM box_entries WHERE box = ?"), {box});
  e.clear();
}

std::vector<BoxKey> ChatBoxStore::keys(const QString& box) const {
  std::vector<BoxKey> out;
  for (const auto& [key, bytes] : entries(box)) out.push_back(key);
  return out;
}

void ChatBoxStore::inTransaction(const std::function<void()>& fn) {
  if (inTransaction_) return fn();
  if (folder_.isEmpty()) fail(QStringLiteral("the chat store is not open"));
  QSqlDatabase db = QSqlDatabase::database(connection_, false);
  if (!db.transaction()) fail(QStringLiteral("cannot start a transaction"), db.lastError());
  inTransaction_ = true;
  try {
    fn();
    if (!db.commit()) fail(QStringLiteral("cannot commit"), db.lastError());
    inTransaction_ = false;
  } catch (...) {
    inTransaction_ = false;
    db.rollback();
    reloadOpenBoxes();
    throw;
  }
}

void ChatBoxStore::reloadOpenBoxes() {
  std::vector<QString> names;
  for (const auto& [name, e] : boxes_) names.push_back(name);
  boxes_.clear();
  for (const QString& name : names) openBox(name);
}

}  // namespace velmorin::supportdesk
