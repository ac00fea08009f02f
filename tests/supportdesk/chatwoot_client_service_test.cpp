/*
 * Runs the help desk's HTTP service against a local server that records requests and can be told
 * to fail or delay the next one. The service keeps contact and conversation in a temporary store,
 * and the checks read them back through a handle of their own. A send has up to three steps:
 * create a contact, create a conversation under it, post the message; a step whose record is
 * already stored is skipped. The tests pin down which failure type and status reach the caller,
 * how overlapping sends share a creation, and how files become multipart parts.
 */
#include "supportdesk/data/remote/service/chatwoot_client_service.h"
#include "core/async/clock.h"
#include "servers/local_help_desk.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/wait.h"
#include "supportdesk/data/local/local_storage.h"
#include "supportdesk/data/remote/chatwoot_client_exception.h"
#include "supportdesk/data/remote/responses/chatwoot_event.h"
#include "supportdesk/data/remote/service/chatwoot_multipart.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmorin::supportdesk {
namespace {

using testing::LocalHelpDesk;

const QString kServiceInbox = QStringLiteral("inbox0123456789abcdefghij");
// The service is handed its storage ready-made, so this key need not match the server's address.
// It only has to be the same whenever storage() is called.
const QString kKey = QStringLiteral("desk|||null|||inbox");
const QString kApi = QStringLiteral("/public/api/v1/inboxes/") + kServiceInbox;

// Awaits a call that is expected to fail and hands back its exception, so that type, status and
// cause can be checked. If the call succeeds, ADD_FAILURE marks the test as failed without
// stopping it, and the placeholder exception lets the caller's checks run on. Exceptions of
// another type are not caught here.
template <typename T>
ChatwootClientException failureOf(QCoro::Task<T> task) {
  try {
    test::await(std::move(task));
  } catch (const ChatwootClientException& e) {
    return e;
  }
  ADD_FAILURE() << "the call did not fail";
  return ChatwootClientException({}, ChatwootClientExceptionType::CREATE_CLIENT_FAILED);
}

// Shortens the recorded requests to "METHOD path" with the inbox prefix cut out, so a POST to kApi
// + "/contacts" becomes "POST /contacts".
QStringList requestLines(const LocalHelpDesk& desk) {
  QStringList lines;
  for (const auto& r : desk.requests())
    lines << QString::fromLatin1(r.method) + QLatin1Char(' ') + QString(r.path).remove(kApi);
  return lines;
}

class HelpDeskService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    LocalStorage::openDB(dir.path(), store);
  }
  // Opens the same key on the same store each time, so a check sees what the service saved, and a
  // test can plant records before the service reads them.
  LocalStorage storage() { return LocalStorage::forInstance(kKey, true, store); }
  std::unique_ptr<ChatwootClientService> service(Clock& clock = Clock::system()) {
    return std::make_unique<ChatwootClientService>(desk.baseUrl(), kServiceInbox, storage(), clock);
  }
  static ChatwootNewMessageRequest text(const char* content, const char* echo) {
    return {QString::fromUtf8(content), QString::fromUtf8(echo)};
  }

  // Members are destroyed in reverse order, so the server and the store are gone before the
  // directory with the store's files is removed.
  QTemporaryDir dir;
  ChatBoxStore store;
  LocalHelpDesk desk;
};

TEST_F(HelpDeskService, FirstSendCreatesContactThenConversationThenMessage) {
  // The saved user supplies the name that the contact creation sends; the check on the first
  // request's body looks for it.
  storage().userDao().saveUser(
      ChatwootUser{QStringLiteral("user-1"), std::nullopt, QStringLiteral("Ann")});
  auto s = service();
  const ChatwootMessage sent = test::await(s->createMessage(text("hello", "echo-1")));
  EXPECT_EQ(sent.content, QStringLiteral("hello"));
  EXPECT_EQ(requestLines(desk),
            (QStringList{"POST /contacts", "POST /contacts/source-1/conversations",
                         "POST /contacts/source-1/conversations/2/messages"}));
  EXPECT_EQ(QJsonDocument::fromJson(desk.requests()[0].body)["name"].toString(), "Ann");
  // Compared as exact bytes, so the body must be compact JSON with content before echo_id and no
  // further fields.
  EXPECT_EQ(desk.requests()[2].body, R"({"content":"hello","echo_id":"echo-1"})");
  EXPECT_EQ(storage().contactDao().getContact()->sourceId, QStringLiteral("source-1"));
  EXPECT_EQ(storage().conversationDao().getConversation()->id, 2);

  // Later reads and sends reuse what is stored.
  EXPECT_EQ(test::await(s->getAllMessages()).size(), 1);
  EXPECT_EQ(test::await(s->getContact()).id, 1);
  EXPECT_EQ(test::await(s->getConversations()).size(), 1);
  test::await(s->createMessage(text("again", "echo-2")));
  // Two sends were made, yet both counts stay at 1 because the second send found the contact and
  // the conversation in the store.
  EXPECT_EQ(desk.contactCount(), 1);
  EXPECT_EQ(desk.conversationCount(), 1);
}

TEST_F(HelpDeskService, AFailedContactCreationKeepsItsStatusOutOfTheSend) {
  // The 404 belongs to the contact creation. Passed on with the send's failure, it would read as
  // if the message request itself had been answered with 404.
  desk.failNext("POST", "/contacts", 404);
  auto s = service();
  const auto failure = failureOf(s->createMessage(text("one", "e1")));
  EXPECT_EQ(failure.type(), ChatwootClientExceptionType::SEND_MESSAGE_FAILED);
  EXPECT_FALSE(failure.cause().contains(QStringLiteral("404"))) << failure.cause().toStdString();
  // A failed creation must leave no record, as a stored contact would make the next send skip
  // creating one.
  EXPECT_FALSE(storage().contactDao().getContact().has_value());
}

TEST_F(HelpDeskService, TwoQuickSendsShareOneContactAndConversation) {
  // The delay holds the first creation open. QCoro tasks start running when called, so the second
  // send begins while no contact is stored yet; unless it waited for the first, it would create
  // its own.
  desk.delayNext("POST", "/contacts", 200);
  auto s = service();
  auto first = s->createMessage(text("one", "e1"));
  auto second = s->createMessage(text("two", "e2"));
  const ChatwootMessage a = test::await(std::move(first));
  const ChatwootMessage b = test::await(std::move(second));
  EXPECT_EQ(desk.contactCount(), 1);
  EXPECT_EQ(desk.conversationCount(), 1);
  EXPECT_EQ(a.conversationId, b.conversationId);
}

TEST_F(HelpDeskService, FailedConversationCreationIsRetriedAlone) {
  desk.failNext("POST", "/conversations", 404);
  auto s = service();
  const auto failure = failureOf(s->createMessage(text("one", "e1")));
  EXPECT_EQ(failure.type(), ChatwootClientExceptionType::SEND_MESSAGE_FAILED);
  EXPECT_FALSE(failure.statusCode());  // the creation's status is not the send's
  EXPECT_FALSE(failure.cause().contains(QStringLiteral("404"))) << failure.cause().toStdString();
  EXPECT_TRUE(storage().contactDao().getContact().has_value());
  EXPECT_FALSE(storage().conversationDao().getConversation().has_value());

  test::await(s->createMessage(text("two", "e2")));
  // mid(2) drops the contact creation and the failed conversation creation of the first send. The
  // two lines left show that the retry started at the conversation and made no second contact.
  EXPECT_EQ(requestLines(desk).mid(2),
            (QStringList{"POST /contacts/source-1/conversations",
                         "POST /contacts/source-1/conversations/2/messages"}));
}

TEST_F(HelpDeskService, ReadsWithoutStoredRecordsSendNothing) {
  auto s = service();
  EXPECT_EQ(failureOf(s->getContact()).type(), ChatwootClientExceptionType::GET_CONTACT_FAILED);
  EXPECT_EQ(failureOf(s->getConversations()).type(),
            ChatwootClientExceptionType::GET_CONVERSATION_FAILED);
  // The contact is looked for before the conversation: with an empty store the cause names the
  // contact, and once one is saved below it names the conversation.
  const auto noContact = failureOf(s->getAllMessages());
  EXPECT_EQ(noContact.type(), ChatwootClientExceptionType::GET_MESSAGES_FAILED);
  EXPECT_TRUE(noContact.cause().contains(QStringLiteral("no persisted contact")));

  storage().contactDao().saveContact({1, QStringLiteral("source-x"), QStringLiteral("t")});
  EXPECT_TRUE(
      failureOf(s->getAllMessages()).cause().contains(QStringLiteral("no persisted conversation")));
  // None of the failed reads above reached the server; each was refused from the store alone.
  EXPECT_TRUE(desk.requests().isEmpty());
}

TEST_F(HelpDeskService, ServerStatusIsCarriedAndIdsAreEncoded) {
  auto s = service();
  // This send puts contact and conversation in place, so the 404 set next hits the message request
  // itself and does belong to the send.
  test::await(s->createMessage(text("one", "e1")));
  desk.failNext("POST", "/messages", 404);
  const auto failure = failureOf(s->createMessage(text("two", "e2")));
  EXPECT_EQ(failure.type(), ChatwootClientExceptionType::SEND_MESSAGE_FAILED);
  EXPECT_EQ(failure.statusCode(), 404);
  EXPECT_TRUE(failure.cause().contains(QStringLiteral("404")));

  // An id with path characters stays one path segment.
  storage().contactDao().saveContact({1, QStringLiteral("a/b?c#d"), QStringLiteral("t")});
  // In the saved id, / becomes %2F, ? becomes %3F and # becomes %23. Unescaped, the slash would
  // split the segment and the ? would start a query. The server knows no such contact, hence the
  // 404.
  const auto unknown = failureOf(s->getAllMessages());
  EXPECT_EQ(unknown.statusCode(), 404);
  EXPECT_TRUE(desk.requests().last().path.contains(QStringLiteral("/contacts/a%2Fb%3Fc%23d/")));
}

TEST_F(HelpDeskService, HungRequestTimesOutAndFreesTheLock) {
  FakeClock clock;
  desk.delayNext("POST", "/contacts", 5000);
  auto s = service(clock);
  auto first = s->createMessage(text("one", "e1"));
  auto second = s->createMessage(text("two", "e2"));
  // Only one request may show up, since the second send waits for the first to release the lock.
  // Waiting for it also makes sure the request is under way before the fake time moves.
  ASSERT_TRUE(test::waitUntil([&] { return desk.requests().size() == 1; }));
  clock.advance(std::chrono::seconds(60));
  // The hung creation fails after 60 s and the waiting send goes on, well before the server
  // would have answered the first.
  const auto hung = failureOf(std::move(first));
  EXPECT_EQ(hung.type(), ChatwootClientExceptionType::SEND_MESSAGE_FAILED);
  EXPECT_TRUE(hung.cause().contains(QStringLiteral("60 s"))) << hung.what();
  // The limit of 2000 ms is shorter than the server's delay, so the second send cannot pass by
  // waiting for the first answer.
  EXPECT_EQ(test::await(std::move(second), std::chrono::milliseconds(2000)).content,
            QStringLiteral("two"));
}

TEST_F(HelpDeskService, AttachmentsAsMultipart) {
  QStringList paths;
  for (const char* name : {"report.PDF", "backup.tar.gz", "photo.JPEG", "my \"best\".txt"}) {
    // The file object is destroyed at the end of each pass, which closes and flushes it, so the
    // content is on disk before the service reads it.
    QFile file(dir.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("bytes of ") + name);
    paths << file.fileName();
  }
  auto s = service();
  const ChatwootMessage sent =
      test::await(s->createMessageWithAttachments(text("", "echo-9"), paths));
  EXPECT_EQ(sent.attachments->size(), 4);
  const auto parts = desk.requests().last().parts;
  // Two text fields and four files make six parts. ASSERT ends the test if the number differs, as
  // the indexing below would run past the end.
  ASSERT_EQ(parts.size(), 6);
  EXPECT_EQ(parts[0].name, "content");
  EXPECT_EQ(parts[0].data, "");
  EXPECT_EQ(parts[1].name, "echo_id");
  EXPECT_EQ(parts[1].data, "echo-9");
  // Expected names and types in upload order. The directory is dropped from the name, upper-case
  // extensions are recognised, and the quotes in the last name arrive as %22.
  const QList<QPair<QByteArray, QByteArray>> files = {{"report.PDF", "application/pdf"},
                                                      {"backup.tar.gz", "application/octet-stream"},
                                                      {"photo.JPEG", "image/jpeg"},
                                                      {"my %22best%22.txt", "text/plain"}};
  for (int i = 0; i < files.size(); ++i) {
    // Files follow the two text fields, so file i is part i + 2, and parts[5] below is the fourth
    // file.
    EXPECT_EQ(parts[i + 2].name, "attachments[]");
    EXPECT_EQ(parts[i + 2].fileName, files[i].first);
    EXPECT_EQ(parts[i + 2].contentType, files[i].second);
  }
  EXPECT_EQ(parts[5].data, "bytes of my \"best\".txt");
  // A path that does not exist surfaces as the same failure type as a send the server refused.
  EXPECT_EQ(
      failureOf(s->createMessageWithAttachments(text("", "e"), {dir.filePath("missing")})).type(),
      ChatwootClientExceptionType::SEND_MESSAGE_FAILED);
}

// The last extension decides, whatever its case. An unlisted one (a.tar.gz) or none at all
// (README) gives the generic application/octet-stream. In dir.png/file the dot belongs to the
// directory and must not count.
TEST(HelpDeskMedia, TypeTable) {
  const QList<QPair<QString, QByteArray>> cases = {{"a.jpg", "image/jpeg"},
                                                   {"a.JPEG", "image/jpeg"},
                                                   {"a.png", "image/png"},
                                                   {"a.gif", "image/gif"},
                                                   {"a.webp", "image/webp"},
                                                   {"a.bmp", "image/bmp"},
                                                   {"a.heic", "image/heic"},
                                                   {"a.mp4", "video/mp4"},
                                                   {"a.MOV", "video/quicktime"},
                                                   {"x/report.PDF", "application/pdf"},
                                                   {"a.txt", "text/plain"},
                                                   {"app.log", "text/plain"},
                                                   {"a.zip", "application/zip"},
                                                   {"a.tar.gz", "application/octet-stream"},
                                                   {"README", "application/octet-stream"},
                                                   {"dir.png/file", "application/octet-stream"}};
  for (const auto& [path, type] : cases)
    EXPECT_EQ(mediaTypeForFile(path), type) << path.toStdString();
  // A raw quote or line break would break the quoted file name in the part's header, so " becomes
  // %22, CR becomes %0D and LF becomes %0A. The space stays, and ü goes out as its UTF-8 bytes.
  EXPECT_EQ(escapeMultipartFileName(QStringLiteral("a\"b\r\nc ü.txt")),
            QByteArray("a%22b%0D%0Ac ") + QStringLiteral("ü").toUtf8() + ".txt");
}

}  // namespace
}  // namespace velmorin::supportdesk
