#include "supportdesk/data/local/local_storage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace velmorin::supportdesk {
namespace {

const QString kSignedOut = QStringLiteral("https://desk.test|||null|||inbox");
const QString kSignedIn = QStringLiteral("https://desk.test|||user-1|||inbox");

ChatwootMessage message(qint64 id, const QString& createdAt, const QString& content = {}) {
  ChatwootMessage m;
  m.id = id;
  m.content = content;
  m.createdAt = createdAt;
  m.conversationId = 1;
  return m;
}

ChatwootContact contact(const QString& sourceId) {
  return ChatwootContact{7, sourceId, QStringLiteral("token-") + sourceId};
}

class ChatStoreLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    LocalStorage::openDB(dir.path(), store);
  }
  LocalStorage storage(const QString& key) { return LocalStorage::forInstance(key, true, store); }

  QTemporaryDir dir;
  ChatBoxStore store;
};

TEST_F(ChatStoreLocal, IdentitiesSeeOnlyTheirOwnRecords) {
  LocalStorage out = storage(kSignedOut);
  LocalStorage in = storage(kSignedIn);
  out.messagesDao().saveMessage(message(1, QStringLiteral("2024-01-01 10:00:00.000"), "out"));
  in.messagesDao().saveMessage(message(2, QStringLiteral("2024-01-01 11:00:00.000"), "in"));
  out.contactDao().saveContact(contact(QStringLiteral("s-out")));

  ASSERT_EQ(out.messagesDao().getMessages().size(), 1);
  EXPECT_EQ(out.messagesDao().getMessages()[0].content, QStringLiteral("out"));
  ASSERT_EQ(in.messagesDao().getMessages().size(), 1);
  EXPECT_EQ(in.messagesDao().getMessages()[0].id, 2);
  EXPECT_EQ(out.contactDao().getContact(), contact(QStringLiteral("s-out")));
  EXPECT_EQ(in.contactDao().getContact(), std::nullopt);

  in.messagesDao().clear();
  EXPECT_TRUE(in.messagesDao().getMessages().isEmpty());
  EXPECT_EQ(out.messagesDao().getMessages().size(), 1);
  EXPECT_THROW(in.contactDao().saveContact(ChatwootContact{1}), BoxStoreError);
}

TEST_F(ChatStoreLocal, DuplicateMessageIsStoredOnceNewestFirst) {
  LocalStorage s = storage(kSignedOut);
  // 9 and 10 o'clock local time of one day, read from the server's seconds.
  const QDateTime nine(QDate(2024, 3, 5), QTime(9, 0), Qt::LocalTime);
  auto fromServer = [](qint64 id, qint64 seconds) {
    QJsonObject json{{"id", id}, {"created_at", seconds}};
    return ChatwootMessage::fromJson(json);
  };
  s.messagesDao().saveAllMessages({fromServer(1, nine.toSecsSinceEpoch()),
                                   fromServer(2, nine.toSecsSinceEpoch() + 3600),
                                   fromServer(2, nine.toSecsSinceEpoch() + 3600)});
  const auto messages = s.messagesDao().getMessages();
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0].id, 2);
  EXPECT_TRUE(messages[0].createdAt.contains(QStringLiteral(" 10:00:00.000")));
  EXPECT_EQ(messages[1].id, 1);
}

// Within one second the record ids (creation order) decide, whatever the order of saving.
TEST_F(ChatStoreLocal, MessagesOfOneSecondListNewestIdFirst) {
  LocalStorage s = storage(kSignedOut);
  const QString second = QStringLiteral("2024-01-01 10:00:00.000");
  for (const qint64 id : {12, 15, 11, 14, 13}) s.messagesDao().saveMessage(message(id, second));
  QList<qint64> ids;
  for (const ChatwootMessage& m : s.messagesDao().getMessages()) ids << m.id;
  EXPECT_EQ(ids, (QList<qint64>{15, 14, 13, 12, 11}));
}

TEST_F(ChatStoreLocal, ConversationSaveGetDelete) {
  LocalStorage s = storage(kSignedIn);
  EXPECT_EQ(s.conversationDao().getConversation(), std::nullopt);
  const ChatwootConversation c{17, 3, {message(5, QStringLiteral("t"))}, contact("src")};
  s.conversationDao().saveConversation(c);
  EXPECT_EQ(s.conversationDao().getConversation(), c);
  // Stored under the integer 17, never the text "17".
  Box records(store, box_names::kConversations);
  EXPECT_TRUE(records.get(qint64(17)).has_value());
  EXPECT_FALSE(records.get(QStringLiteral("17")).has_value());
  EXPECT_EQ(Box(store, box_names::kClientInstanceToConversations).get(kSignedIn)->text, "17");

  s.conversationDao().deleteConversation();
  EXPECT_EQ(s.conversationDao().getConversation(), std::nullopt);
  EXPECT_TRUE(records.isEmpty());
}

TEST_F(ChatStoreLocal, ReopeningKeepsEverythingAndChangesNothing) {
  LocalStorage s = storage(kSignedIn);
  s.userDao().saveUser(ChatwootUser{QStringLiteral("user-1"), std::nullopt, QStringLiteral("Ann")});
  s.contactDao().saveContact(contact(QStringLiteral("src")));
  LocalStorage::openDB(dir.path(), store);
  EXPECT_EQ(store.types().size(), 5u);
  EXPECT_EQ(s.userDao().getUser()->name, QStringLiteral("Ann"));

  // A new run: the store is opened from the file again.
  ChatBoxStore next;
  LocalStorage::openDB(dir.path(), next);
  LocalStorage again = LocalStorage::forInstance(kSignedIn, true, next);
  EXPECT_EQ(again.userDao().getUser(), s.userDao().getUser());
  EXPECT_EQ(again.contactDao().getContact(), contact(QStringLiteral("src")));
}

TEST_F(ChatStoreLocal, ClearAllEmptiesEveryBoxOfEveryIdentity) {
  for (const QString& key : {kSignedOut, kSignedIn}) {
    LocalStorage s = storage(key);
    s.contactDao().saveContact(contact(key.section(QStringLiteral("|||"), 1, 1)));
    s.conversationDao().saveConversation({key.size(), 1, {}, contact("c")});
    s.messagesDao().saveMessage(message(key.size(), QStringLiteral("t")));
    s.userDao().saveUser(ChatwootUser{key});
  }
  storage(kSignedOut).clearAll(store);
  for (const QString& box : {box_names::kContacts, box_names::kClientInstanceToContacts,
                             box_names::kConversations, box_names::kClientInstanceToConversations,
                             box_names::kMessages, box_names::kMessagesToClientInstanceKey,
                             box_names::kUsers, box_names::kClientInstanceToUser})
    EXPECT_TRUE(Box(store, box).isEmpty()) << box.toStdString();
  ChatBoxStore next;
  LocalStorage::openDB(dir.path(), next);
  EXPECT_TRUE(Box(next, box_names::kMessages).isEmpty());
}

TEST_F(ChatStoreLocal, FailedTransactionKeepsEverything) {
  LocalStorage s = storage(kSignedIn);
  s.messagesDao().saveMessage(message(1, QStringLiteral("t")));
  EXPECT_THROW(store.inTransaction([&] {
    s.messagesDao().clearAll();
    throw BoxStoreError("power cut");
  }),
               BoxStoreError);
  EXPECT_EQ(s.messagesDao().getMessages().size(), 1);
}

TEST_F(ChatStoreLocal, PrivateFileInTheDocumentsFolder) {
  const QFileInfo file(dir.filePath(QLatin1String(ChatBoxStore::kFileName)));
  ASSERT_TRUE(file.exists());
  EXPECT_EQ(store.filePath(), file.filePath());
  EXPECT_EQ(file.permissions() & 0x0077, 0);  // nothing for group and others
  EXPECT_EQ(ChatBoxStore::standardFolder(),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  ChatBoxStore unopened;
  EXPECT_THROW(Box(unopened, box_names::kUsers).isEmpty(), BoxStoreError);
}

// A damaged store file (garbage, cut short, a folder in its place) is kept aside and a new,
// empty store takes its place; the kept file holds what was there.
TEST(ChatStoreHeal, DamagedFilesAreKeptAsideAndANewStoreStarts) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QLatin1String(ChatBoxStore::kFileName));
  // A whole store to cut short.
  QByteArray whole;
  {
    ChatBoxStore first;
    LocalStorage::openDB(dir.path(), first);
    LocalStorage s = LocalStorage::forInstance(kSignedIn, true, first);
    for (int i = 0; i < 200; ++i)
      s.messagesDao().saveMessage(message(i, QStringLiteral("t"), QString(300, 'm')));
    first.close();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    whole = file.readAll();
    file.close();
    QFile::remove(path);
  }
  ASSERT_GT(whole.size(), 8192);
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  const std::vector<Case> cases = {
      {"garbage",
       [&] {
         QFile f(path);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write(QByteArray(4096, 'z'));
       }},
      {"cut short",
       [&] {
         QFile f(path);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write(whole.left(whole.size() / 2));
       }},
      {"folder", [&] { ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    ChatBoxStore store;
    ASSERT_NO_THROW(LocalStorage::openDB(dir.path(), store));
    EXPECT_TRUE(Box(store, box_names::kMessages).isEmpty());
    LocalStorage s = LocalStorage::forInstance(kSignedIn, true, store);
    s.messagesDao().saveMessage(message(1, QStringLiteral("t")));
    EXPECT_EQ(s.messagesDao().getMessages().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".damaged")))
        << "the damaged file was not kept";
    store.close();
    // Ready for the next case: the kept file and the new store go.
    QDir(path + QStringLiteral(".damaged")).removeRecursively();
    QFile::remove(path + QStringLiteral(".damaged"));
    QFile::remove(path);
  }
}

// Clearing a store that fails under the clear starts a new one instead of failing.
TEST(ChatStoreHeal, StartingAfreshKeepsTheOldFile) {
  QTemporaryDir dir;
  ChatBoxStore store;
  LocalStorage::openDB(dir.path(), store);
  LocalStorage s = LocalStorage::forInstance(kSignedIn, true, store);
  s.messagesDao().saveMessage(message(1, QStringLiteral("t")));
  store.startAfresh();
  LocalStorage::openDB(dir.path(), store);
  EXPECT_TRUE(Box(store, box_names::kMessages).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(QLatin1String(ChatBoxStore::kFileName)) +
                                QStringLiteral(".damaged")));
}

TEST(ChatStoreLocalMemory, InMemoryStoresForgetOnDispose) {
  LocalStorage s = LocalStorage::forInstance(kSignedOut, false);
  s.contactDao().saveContact(contact(QStringLiteral("src")));
  s.messagesDao().saveMessage(message(1, QStringLiteral("a")));
  s.messagesDao().saveMessage(message(2, QStringLiteral("b")));
  EXPECT_EQ(s.messagesDao().getMessages()[0].id, 2);
  s.dispose();
  EXPECT_EQ(s.contactDao().getContact(), std::nullopt);
  EXPECT_TRUE(s.messagesDao().getMessages().isEmpty());
}

}  // namespace
}  // namespace velmorin::supportdesk
