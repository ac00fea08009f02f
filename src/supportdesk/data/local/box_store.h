#pragma once

#include "supportdesk/data/local/stored_value.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace velmorin::supportdesk {

/// The chat store failed: no documents folder, the database cannot be opened or written, a box
/// that was never opened, a damaged entry.
class BoxStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A box key: an integer and a text are different keys (17 is not "17").
using BoxKey = std::variant<qint64, QString>;

/// The help-desk client's box store: named boxes of key → stored value, all in one SQLite file
/// (mode 0600) that only this client reads. Each open box is mirrored in memory, so reads never
/// touch the disk; every write is committed before it returns (SQLite's journal keeps it across
/// a killed process). UI thread only; opened once and kept open for the rest of the run.
class ChatBoxStore {
 public:
  static constexpr char kFileName[] = "velmorinvpn-chat.sqlite";

  static ChatBoxStore& shared();
  /// The user's documents folder.
  static QString standardFolder();

  ChatBoxStore();
  ~ChatBoxStore();
  ChatBoxStore(const ChatBoxStore&) = delete;
  ChatBoxStore& operator=(const ChatBoxStore&) = delete;

  /// Opens the store file in `folder`. Again for the same folder: nothing happens; for another
  /// folder the store is closed and opened there. A damaged file (not a database, failing its
  /// check, or a folder in its place) is kept aside as "<name>.damaged" with a warning in the
  /// log, and a new store is made.
  void initialise(const QString& folder);
  /// Closes the store, keeps its file aside as damaged and opens a new one in the same folder.
  void startAfresh();
  void close();
  bool isInitialised() const;
  QString filePath() const;
  RecordTypeRegistry& types() { return types_; }

  /// Loads the box; harmless when it is open already.
  void openBox(const QString& name);
  bool isOpen(const QString& name) const;

  // Operations on an open box (BoxStoreError otherwise).
  bool isEmpty(const QString& box) const;
  /// The value at `key`, none when absent; a damaged entry throws BoxStoreError.
  std::optional<StoredValue> get(const QString& box, const BoxKey& key) const;
  void put(const QString& box, const BoxKey& key, const StoredValue& value);
  void remove(const QString& box, const BoxKey& key);
  void clear(const QString& box);
  std::vector<BoxKey> keys(const QString& box) const;

  /// Runs `fn` in one transaction: all of its writes are kept, or none when it throws.
  void inTransaction(const std::function<void()>& fn);

 private:
  using Entries = std::map<BoxKey, QByteArray>;
  const Entries& entries(const QString& box) const;
  Entries& entries(const QString& box);
  void exec(const QString& sql, const std::vector<QVariant>& values);
  void openFile(const QString& folder, const QString& path);
  void reloadOpenBoxes();

  QString connection_;
  QString folder_;
  RecordTypeRegistry types_;
  std::map<QString, Entries> boxes_;
  bool inTransaction_ = false;
};

/// One named box of a store.
class Box {
 public:
  Box(ChatBoxStore& store, QString name) : store_(&store), name_(std::move(name)) {}
  const QString& name() const { return name_; }
  bool isEmpty() const { return store_->isEmpty(name_); }
  std::optional<StoredValue> get(const BoxKey& key) const { return store_->get(name_, key); }
  void put(const BoxKey& key, const StoredValue& value) { store_->put(name_, key, value); }
  void remove(const BoxKey& key) { store_->remove(name_, key); }
  void clear() { store_->clear(name_); }
  std::vector<BoxKey> keys() const { return store_->keys(name_); }

 private:
  ChatBoxStore* store_;
  QString name_;
};

}  // namespace velmorin::supportdesk
