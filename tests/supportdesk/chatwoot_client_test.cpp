/*
 * Drives the whole chat client, from its public calls down to a local help desk with HTTP and a
 * push channel. Callbacks append short strings to a shared log, which shows the events that came
 * and their order; other checks read the stored records, the server's requests and its socket
 * frames. A client stays off the network until its first send, unless an earlier run left a
 * conversation to resume. Work goes on in the event loop, so tests wait for a sign that something
 * has happened, and drain events before checking that something has not.
 */
#include "supportdesk/chatwoot_client.h"
#include "core/async/clock.h"
#include "core/state/provider_container.h"
#include "servers/local_help_desk.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/wait.h"
#include "supportdesk/data/chatwoot_repository.h"
#include "supportdesk/data/local/local_storage.h"
#include "supportdesk/data/remote/service/chatwoot_client_service.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmorin::supportdesk {
namespace {

using testing::LocalHelpDesk;

const QString kInbox = QStringLiteral("inbox0123456789abcdefghij");

// Wraps an event in the envelope the channel delivers: pushed("conversation.typing_on", {}) gives
// an object with identifier "x" and a message that holds the event name and an empty data object.
QByteArray pushed(const char* event, const QJsonObject& data) {
  return QJsonDocument(QJsonObject{{"identifier", "x"},
                                   {"message", QJsonObject{{"event", event}, {"data", data}}}})
      .toJson(QJsonDocument::Compact);
}

class ChatClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The chat store lives in the documents folder of this throw-away home.
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    // On Linux, Qt looks in this folder for user-dirs.dirs, which can place the documents folder
    // anywhere. Left at its real value, it could lead the store out of the temporary home.
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  }
  // Some tests have already disposed their clients, so dispose() has to bear a second call. The
  // vector still owns the clients here, so the container map must be emptied by dispose() and not
  // by their destruction.
  void TearDown() override {
    for (auto& c : clients) c->dispose();
    EXPECT_TRUE(ChatwootClient::providerContainerMap().empty());
  }

  ChatwootCallbacks recording() {
    ChatwootCallbacks c;
    c.onSubscriptionConfirmed = [this] { log << "confirmed"; };
    // The content is optional and dereferenced unchecked, so a message pushed in these tests needs
    // one.
    c.onMessageReceived = [this](const ChatwootMessage& m) { log << "received:" + *m.content; };
    c.onMessageUpdated = [this](const ChatwootMessage& m) { log << "updated:" + *m.content; };
    c.onMessageDelivered = [this](const ChatwootMessage&, const QString& echo) {
      log << "delivered:" + echo;
    };
    c.onMessageSent = [this](const ChatwootMessage&, const QString& echo) {
      log << "sent:" + echo;
    };
    c.onStoredMessagesLoaded = [this](const QList<ChatwootMessage>& l) {
      log << QStringLiteral("stored:%1").arg(l.size());
    };
    c.onMessagesLoaded = [this](const QList<ChatwootMessage>& l) {
      log << QStringLiteral("loaded:%1").arg(l.size());
    };
    c.onConversationResolved = [this] { log << "resolved"; };
    c.onError = [this](const ChatwootClientException& e) {
      // section('.', 1) drops the part of the type's text before the first dot. The exception's
      // data is the echo id of a failed send: losing e1 logs "error:SEND_MESSAGE_FAILED:e1", while
      // a failure without data ends in "-".
      log << "error:" + toString(e.type()).section('.', 1) + ":" + e.data().value_or("-");
    };
    return c;
  }

  // Keeps each client in the vector so that TearDown can dispose it; the callbacks capture the
  // fixture and must not fire once it is gone.
  std::shared_ptr<ChatwootClient> client(std::optional<ChatwootUser> user = std::nullopt,
                                         Clock& clock = Clock::system()) {
    clients.push_back(
        test::await(ChatwootClient::create(desk.baseUrl(), kInbox, user, recording(), clock)));
    return clients.back();
  }
  static ChatwootUser ann() {
    return ChatwootUser{QStringLiteral("user-1"), std::nullopt, QStringLiteral("Ann")};
  }
  // Opens an identity's records under the key the client itself computes, so the stored state can
  // be checked apart from what the callbacks report.
  LocalStorage stored(const std::optional<QString>& user) {
    return LocalStorage::forInstance(
        ChatwootClient::getClientInstanceKey(user, desk.baseUrl(), kInbox));
  }
  std::optional<PersistedConversationInfo> info(const std::optional<QString>& user) {
    return test::await(ChatwootClient::getPersistedConversationInfo(user, desk.baseUrl(), kInbox));
  }
  // Searches the whole log, so an equal entry from earlier satisfies it at once. Where that
  // matters, tests clear the log or count entries.
  bool waitFor(const QString& entry) {
    return test::waitUntil([&] { return log.contains(entry); });
  }
  // Counts the frames whose command is "message"; each comparison adds 0 or 1. Frames with another
  // command are left out.
  int presenceFrames() const {
    int n = 0;
    for (const QJsonObject& f : desk.frames()) n += f["command"] == QLatin1String("message");
    return n;
  }

  QTemporaryDir home;
  LocalHelpDesk desk;
  QStringList log;
  // Declared last and so destroyed first, while the log and the server that the clients use still
  // exist.
  std::vector<std::shared_ptr<ChatwootClient>> clients;
};

TEST_F(ChatClient, FirstRunWaitsForTheFirstSendThenTheNextRunResumesTheConversation) {
  desk.enableAgent(300);
  auto first = client(ann());
  test::await(first->loadMessages());
  // Gives a stray request or socket the chance to show up before the checks that there is none.
  test::drainEvents();
  EXPECT_EQ(log, QStringList{"loaded:0"});
  EXPECT_TRUE(desk.requests().isEmpty());
  EXPECT_EQ(desk.openSockets(), 0);
  EXPECT_EQ(info(QStringLiteral("user-1")), std::nullopt);
  // The user is stored before any message is sent, although no conversation exists yet.
  EXPECT_EQ(stored(QStringLiteral("user-1")).userDao().getUser(), ann());

  test::await(first->sendMessage(QStringLiteral("hello"), QStringLiteral("echo-1")));
  EXPECT_EQ(log.last(), "delivered:echo-1");
  ASSERT_TRUE(waitFor("received:Thanks for writing! You said: hello"));
  EXPECT_TRUE(log.contains("confirmed"));
  // Its echo went out before the channel listened: the server's list stands in for it.
  EXPECT_TRUE(waitFor("sent:echo-1"));
  EXPECT_EQ(presenceFrames(), 1);
  EXPECT_EQ(info(QStringLiteral("user-1")),
            (PersistedConversationInfo{QStringLiteral("source-1"), 2}));
  const QList<ChatwootMessage> messages =
      stored(QStringLiteral("user-1")).messagesDao().getMessages();
  ASSERT_EQ(messages.size(), 2);
  // One message from the user (type 0) and one from the agent (type 1) add up to 1, whichever
  // comes first in the list.
  EXPECT_EQ(messages[0].messageType.value_or(0) + messages[1].messageType.value_or(0), 1);
  // Signed out is another identity with nothing stored.
  EXPECT_EQ(info(std::nullopt), std::nullopt);
  first->dispose();
  // The first run's socket has to be closed here, or the later wait for one open socket could be
  // met by the old one.
  ASSERT_TRUE(test::waitUntil([&] { return desk.openSockets() == 0; }));

  // The next run refreshes contact and conversation, listens at once and shows the stored
  // messages before the server's. A failed refresh is reported, and the channel opens anyway.
  log.clear();
  const qsizetype before = desk.requests().size();
  auto second = client(ann());
  test::await(second->loadMessages());
  ASSERT_TRUE(test::waitUntil([&] { return desk.openSockets() == 1; }));
  EXPECT_EQ(log, (QStringList{"stored:2", "loaded:2"}));
  QStringList methods;
  // The leading slash makes field 0 empty, so in /public/api/v1/inboxes/INBOX/contacts/source-1
  // field 7 is source-1. section() returns everything from there on.
  for (qsizetype i = before; i < desk.requests().size(); ++i)
    methods << desk.requests()[i].method + " " + desk.requests()[i].path.section('/', 7);
  EXPECT_EQ(methods.size(), 3);
  // Checked with contains() because the order of the two refreshes is not fixed by this test.
  EXPECT_TRUE(methods.contains("GET source-1") && methods.contains("GET source-1/conversations"));
  second->dispose();

  log.clear();
  desk.failNext("GET", "/contacts/source-1", 500);
  auto third = client(ann());
  ASSERT_TRUE(waitFor("error:GET_CONTACT_FAILED:-"));
  EXPECT_TRUE(waitFor("confirmed"));
}

TEST_F(ChatClient, OnlyTheStoredConversationsResolveForgetsIt) {
  auto c = client();
  test::await(c->sendMessage(QStringLiteral("hi"), QStringLiteral("e1")));
  ASSERT_TRUE(waitFor("confirmed"));
  const qint64 id = info(std::nullopt)->conversationId;

  // Id and status must both match. The first frame has the right status but a foreign id, the
  // second the right id but the status open, and neither may touch the stored conversation.
  desk.pushRaw(pushed("conversation.status_changed", {{"id", id + 100}, {"status", "resolved"}}));
  desk.pushRaw(pushed("conversation.status_changed", {{"id", id}, {"status", "open"}}));
  desk.pushRaw(pushed("conversation.typing_on", {}));
  // Frames are handled in order: once the next confirmation is in, the ones above were seen.
  desk.pushRaw(R"({"identifier":"x","type":"confirm_subscription"})");
  // One confirmation comes from the real subscription, the other from the frame pushed above.
  ASSERT_TRUE(test::waitUntil([&] { return log.count("confirmed") == 2; }));
  EXPECT_FALSE(log.contains("resolved"));
  EXPECT_TRUE(info(std::nullopt).has_value());
  EXPECT_EQ(stored(std::nullopt).messagesDao().getMessages().size(), 1);

  desk.pushRaw(pushed("conversation.status_changed", {{"id", id}, {"status", "resolved"}}));
  ASSERT_TRUE(waitFor("resolved"));
  // Resolving removes the conversation and its messages but keeps the contact, which is why the
  // next send raises only the conversation count.
  EXPECT_EQ(info(std::nullopt), std::nullopt);
  EXPECT_TRUE(stored(std::nullopt).messagesDao().getMessages().isEmpty());

  // The next message starts a new conversation for the same contact.
  test::await(c->sendMessage(QStringLiteral("again"), QStringLiteral("e2")));
  EXPECT_EQ(desk.contactCount(), 1);
  EXPECT_EQ(desk.conversationCount(), 2);
  EXPECT_NE(info(std::nullopt)->conversationId, id);
}

TEST_F(ChatClient, EveryConfirmationSendsPresenceAndOneTimerRepeatsIt) {
  FakeClock clock;
  auto c = client(std::nullopt, clock);
  test::await(c->sendMessage(QStringLiteral("hi"), QStringLiteral("e1")));
  ASSERT_TRUE(waitFor("confirmed"));
  ASSERT_TRUE(test::waitUntil([&] { return presenceFrames() == 1; }));

  // A repeated confirmation must announce presence at once, without waiting for the timer.
  desk.pushRaw(R"({"identifier":"x","type":"confirm_subscription"})");
  ASSERT_TRUE(test::waitUntil([&] { return presenceFrames() == 2; }));
  EXPECT_EQ(log.count("confirmed"), 2);
  // After two confirmations, one interval must add one frame, from 2 to 3. Had each confirmation
  // started its own timer, there would be 4; draining the events lets such an extra frame arrive.
  clock.advance(ChatwootRepositoryImpl::kPresenceInterval);
  ASSERT_TRUE(test::waitUntil([&] { return presenceFrames() == 3; }));
  test::drainEvents();
  EXPECT_EQ(presenceFrames(), 3);

  desk.pushRaw(
      pushed("presence.update", {{"account_id", 1}, {"users", QJsonObject{{"1", "online"}}}}));
  // The reset must be armed before the fake time moves; if the clock advanced before the frame was
  // handled, the delay would still lie ahead.
  ASSERT_TRUE(test::waitUntil([&] { return c->repository().presenceResetPending(); }));
  clock.advance(ChatwootRepositoryImpl::kPresenceResetDelay);
  EXPECT_FALSE(c->repository().presenceResetPending());
  // The 30 s timer ran once more within the 40 s.
  ASSERT_TRUE(test::waitUntil([&] { return presenceFrames() == 4; }));

  c->dispose();
  EXPECT_FALSE(c->repository().presenceUpdatesRunning());
  // 120 s covers four presence intervals, so a timer that outlived dispose() would push the count
  // past 4.
  clock.advance(Millis(120000));
  test::drainEvents();
  EXPECT_EQ(presenceFrames(), 4);
}

TEST_F(ChatClient, DisposeDuringASendSilencesItAndOpensNoChannel) {
  // The slow answer leaves time to dispose the client between the arrival of the message and its
  // reply.
  desk.delayNext("POST", "/messages", 300);
  auto c = client();
  auto sending = c->sendMessage(QStringLiteral("hi"), QStringLiteral("e1"));
  ASSERT_TRUE(test::waitUntil([&] {
    for (const auto& r : desk.requests())
      if (r.method == "POST" && r.path.endsWith("/messages")) return true;
    return false;
  }));  // the message is on its way
  c->dispose();
  // The task must still finish normally after dispose(), though its outcome is no longer reported.
  test::await(std::move(sending));
  test::drainEvents();
  EXPECT_TRUE(log.isEmpty());
  EXPECT_EQ(desk.conversationCount(), 1);  // the message did reach the help desk
  // The test's shared pointer keeps the client and its repository alive, so they can still be
  // queried after dispose().
  EXPECT_TRUE(c->repository().isDisposed());
  EXPECT_EQ(desk.openSockets(), 0);

  // Nothing goes through a disposed client's callbacks, failures neither.
  desk.failNext("POST", "/messages", 500);
  test::await(c->sendMessage(QStringLiteral("again"), QStringLiteral("e2")));
  EXPECT_TRUE(log.isEmpty());
}

TEST_F(ChatClient, AgentMessagesAreReceivedAndOwnEchoesWithoutEchoIdUseTheMessageId) {
  auto c = client();
  test::await(c->sendMessage(QStringLiteral("hi"), QStringLiteral("e1")));
  ASSERT_TRUE(waitFor("confirmed"));
  // Type 1 is an agent's message and goes to onMessageReceived; type 0 is the user's own and goes
  // to onMessageSent. Neither carries an echo id, so the own message is reported under its id,
  // "sent:501".
  const QJsonObject agent{
      {"id", 500}, {"content", "from agent"}, {"message_type", 1}, {"created_at", 1700000000}};
  const QJsonObject own{
      {"id", 501}, {"content", "mine"}, {"message_type", 0}, {"created_at", 1700000001}};
  // The two unusable frames go first, so the valid ones behind them show that the channel kept
  // working.
  desk.pushRaw("this is not JSON");
  desk.pushRaw(R"({"message":{"event":"message.created"}})");  // no data
  desk.pushRaw(pushed("message.created", agent));
  desk.pushRaw(pushed("message.created", own));
  QJsonObject edited = own;
  edited["content"] = "edited";
  desk.pushRaw(pushed("message.updated", edited));
  // This is the last frame pushed, so once it is logged the earlier ones have been handled too.
  ASSERT_TRUE(waitFor("updated:edited"));
  // mid() cuts off the entries left by the opening send and its confirmation.
  EXPECT_EQ(log.mid(log.indexOf("received:from agent")),
            (QStringList{"received:from agent", "sent:501", "updated:edited"}));
  QList<qint64> ids;
  for (const ChatwootMessage& m : stored(std::nullopt).messagesDao().getMessages()) ids << m.id;
  EXPECT_TRUE(ids.contains(500) && ids.contains(501));
}

TEST_F(ChatClient, FailedSendsReportTheirEchoId) {
  struct Case {
    int status;
    const char* echo;
  };
  // A 2xx answer that is no message, and a server error.
  for (const Case& k : {Case{200, "bad-shape"}, Case{500, "server-error"}}) {
    log.clear();
    desk.failNext("POST", "/messages", k.status);
    auto c = client();
    test::await(c->sendMessage(QStringLiteral("hi"), QString::fromLatin1(k.echo)));
    // Comparing the whole log shows that the error is the sole callback: a 200 without a usable
    // message must not count as delivered. The echo id tells the app which send was lost.
    EXPECT_EQ(log, QStringList{QStringLiteral("error:SEND_MESSAGE_FAILED:") + k.echo}) << k.status;
    c->dispose();
  }
}

TEST_F(ChatClient, ClientsOfOneIdentityShareTheirContainerAndClearingRemovesEveryIdentity) {
  // The key joins base URL, user and inbox with "|||", and a signed-out user is written as "null".
  EXPECT_EQ(ChatwootClient::getClientInstanceKey(std::nullopt, "https://desk", "inbox"),
            "https://desk|||null|||inbox");
  EXPECT_EQ(ChatwootClient::getClientInstanceKey(QStringLiteral("u1"), "https://desk", "inbox"),
            "https://desk|||u1|||inbox");

  auto a = client();
  auto b = client();
  // Both clients have the same identity and so share one container, but each has its own
  // repository.
  EXPECT_EQ(ChatwootClient::providerContainerMap().size(), 1u);
  EXPECT_NE(&a->repository(), &b->repository());
  test::await(a->sendMessage(QStringLiteral("hi"), QStringLiteral("e1")));
  auto in = client(ann());
  test::await(in->sendMessage(QStringLiteral("hi"), QStringLiteral("e2")));
  EXPECT_EQ(ChatwootClient::providerContainerMap().size(), 2u);
  // The first dispose takes the shared container out of the map, even though b has the same
  // identity and is still used below. What remains is the container of user-1.
  a->dispose();
  EXPECT_EQ(ChatwootClient::providerContainerMap().size(), 1u);

  // The second round clears what b saved after the first clear, so clearing has to work repeatedly
  // while clients are live.
  for (int round = 0; round < 2; ++round) {
    test::await(ChatwootClient::clearAllData());
    EXPECT_EQ(info(std::nullopt), std::nullopt);
    EXPECT_EQ(info(QStringLiteral("user-1")), std::nullopt);
    // The user record has to go as well, not just contact and conversation.
    EXPECT_EQ(stored(QStringLiteral("user-1")).userDao().getUser(), std::nullopt);
    test::await(b->sendMessage(QStringLiteral("after"), QStringLiteral("e3")));
  }
}

}  // namespace
}  // namespace velmorin::supportdesk
