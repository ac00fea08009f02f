#include "servers/local_help_desk.h"
#include "support/await_task.h"
#include "support/wait.h"
#include "supportdesk/data/local/local_storage.h"
#include "supportdesk/data/remote/responses/chatwoot_event.h"
#include "supportdesk/data/remote/service/chatwoot_client_service.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmorin::supportdesk {
namespace {

TEST(HelpDeskPush, ChannelUrl) {
  EXPECT_EQ(pushChannelUrl(QStringLiteral("https://desk.example.com")),
            QStringLiteral("wss://desk.example.com/cable"));
  EXPECT_EQ(pushChannelUrl(QStringLiteral("http://127.0.0.1:3000")),
            QStringLiteral("ws://127.0.0.1:3000/cable"));
}

TEST(HelpDeskPush, ReopenPausesDoubleUpTo30Seconds) {
  const std::pair<int, qint64> table[] = {
      {0, 1000}, {1, 2000}, {4, 16000}, {5, 30000}, {1000, 30000}};
  for (const auto& [failed, ms] : table)
    EXPECT_EQ(ChatwootClientService::reopenDelay(failed).count(), ms) << failed;
}

TEST(HelpDeskPush, OutgoingFrames) {
  const QString identifier = QStringLiteral(R"({"channel":"RoomChannel","pubsub_token":"tok"})");
  EXPECT_EQ(channelIdentifier(QStringLiteral("tok")), identifier);
  EXPECT_EQ(channelIdentifier(std::nullopt),
            QStringLiteral(R"({"channel":"RoomChannel","pubsub_token":""})"));
  EXPECT_EQ(
      subscribeFrame(QStringLiteral("tok")),
      R"({"command":"subscribe","identifier":"{\"channel\":\"RoomChannel\",\"pubsub_token\":\"tok\"}"})");
}

TEST(HelpDeskPush, FrameReaderTable) {
  using Type = ChatwootEventMessageType;
  const ChatwootEvent ping = readChatwootEvent(R"({"type":"ping","message":1700000000})");
  EXPECT_EQ(ping.type, ChatwootEventType::ping);
  EXPECT_EQ(ping.message, ChatwootEventMessage{});

  const ChatwootEvent disconnect = readChatwootEvent(R"({"type":"disconnect"})");
  EXPECT_EQ(disconnect, ChatwootEvent{});

  const ChatwootEvent created = readChatwootEvent(
      R"({"identifier":"x","message":{"event":"message.created","data":{
          "id":9,"echo_id":"e1","content":"hi","message_type":1,"created_at":0,
          "conversation_id":4,"account_id":2.0,"private":false,"users":{"1":"online"},
          "sender":{"id":3,"name":"Agent"}}}})");
  EXPECT_EQ(created.identifier, QStringLiteral("x"));
  ASSERT_TRUE(created.message && created.message->data);
  EXPECT_EQ(created.message->event, Type::message_created);
  const ChatwootEventMessageData& data = *created.message->data;
  EXPECT_EQ(data.id, 9);
  EXPECT_EQ(data.accountId, 2);
  EXPECT_EQ(data.isPrivate, false);
  EXPECT_EQ(data.echoId, QStringLiteral("e1"));
  const ChatwootMessage message = data.getMessage();
  EXPECT_EQ(message.id, 9);
  EXPECT_EQ(message.sender->name, QStringLiteral("Agent"));
  EXPECT_TRUE(message.createdAt.endsWith(QStringLiteral(".000")));

  const ChatwootEvent resolved = readChatwootEvent(
      R"({"message":{"event":"conversation.status_changed","data":{"id":4,"status":"resolved"}}})");
  EXPECT_EQ(resolved.message->event, Type::conversation_status_changed);
  EXPECT_EQ(resolved.message->data->status, QStringLiteral("resolved"));
  EXPECT_EQ(readChatwootEvent(R"({"message":{"event":"typing.other"}})").message->event,
            std::nullopt);

  for (const char* bad : {"not json", "[1,2]", R"({"message":{"data":"text"}})",
                          R"({"message":{"data":{"account_id":"2"}}})", R"({"identifier":5})",
                          R"({"message":{"data":{"id":"9"}}})"})
    EXPECT_THROW(readChatwootEvent(bad), ChatwootTypeError) << bad;
}

TEST(HelpDeskPush, SubscribesSendsPresenceAndSurvivesGarbage) {
  QTemporaryDir dir;
  ChatBoxStore store;
  LocalStorage::openDB(dir.path(), store);
  testing::LocalHelpDesk desk;
  desk.enableAgent(10);
  ChatwootClientService service(desk.baseUrl(), QStringLiteral("inbox"),
                                LocalStorage::forInstance(QStringLiteral("k"), true, store));
  QList<ChatwootEvent> events;
  int unreadable = 0;
  auto subscription = service.incomingFrames().listen([&](const QByteArray& frame) {
    try {
      events << readChatwootEvent(frame);
    } catch (const ChatwootTypeError&) {
      ++unreadable;
    }
  });

  service.sendAction(QStringLiteral("pubsub-1"), ChatwootActionType::update_presence);  // closed
  const ChatwootMessage first =
      test::await(service.createMessage({QStringLiteral("hello"), QStringLiteral("echo-1")}));
  const QString token = QStringLiteral("pubsub-%1").arg(first.sender->id.value());
  service.startWebSocketConnection(token);
  ASSERT_TRUE(test::waitUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[0].type, ChatwootEventType::welcome);
  EXPECT_EQ(events[1].type, ChatwootEventType::confirm_subscription);
  ASSERT_EQ(desk.frames().size(), 1);
  EXPECT_EQ(desk.frames()[0]["command"].toString(), "subscribe");

  service.sendAction(token, ChatwootActionType::update_presence);
  ASSERT_TRUE(test::waitUntil([&] { return desk.frames().size() == 2; }));
  const QJsonObject presence = desk.frames()[1];
  EXPECT_EQ(presence["command"].toString(), "message");
  ASSERT_TRUE(presence["data"].isObject());
  EXPECT_EQ(presence["data"]["action"].toString(), "update_presence");
  EXPECT_EQ(presence["identifier"].toString(), channelIdentifier(token));

  desk.pushRaw("this is not JSON");
  // The channel stays open: the user's echo and then the agent's reply arrive.
  test::await(service.createMessage({QStringLiteral("still there?"), QStringLiteral("echo-2")}));
  ASSERT_TRUE(test::waitUntil([&] { return events.size() == 4; }));
  EXPECT_EQ(unreadable, 1);
  EXPECT_EQ(events[2].message->data->echoId, QStringLiteral("echo-2"));
  EXPECT_EQ(events[3].message->data->getMessage().messageType, 1);
}

}  // namespace
}  // namespace velmorin::supportdesk
