/*
 * Tests the support chat from the conversion of single messages up to the QML page. Plain
 * functions and ChatMessageList are called directly; the ChatScreen fixture then builds a view
 * model on a container whose help desk, file picker and preview fetcher are replaced. Some tests
 * send messages through the local help desk, some call the view model's callbacks in place of the
 * client, and the last ones load the page and work with keys and item positions. Answers arrive
 * through the event loop, so results are awaited with waitUntil(). Row 0 of the model is the
 * newest message.
 */
#include "core/async/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "core/widget/keyboard_activation.h"
#include "servers/local_help_desk.h"
#include "servers/local_http_server.h"
#include "support/contrast.h"
#include "support/item_tree.h"
#include "support/qml_page.h"
#include "support/wait.h"
#include "supportdesk/chatwoot_client.h"
#include "supportdesk/help_desk_server.h"
#include "supportdesk/ui/attachment_picker.h"
#include "supportdesk/ui/chat_messages.h"
#include "supportdesk/ui/link_preview_fetcher.h"
#include "supportdesk/ui/presentation/chatwoot_chat_view_model.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace velmorin::supportdesk {
namespace {

using testing::LocalHelpDesk;

// The user of the chat. In these tests a message of type 0 is given this author, and one of type 1
// the agent named as its sender.
const ChatAuthor kOwn{QStringLiteral("own-id"), QStringLiteral("Ann"), {}};

// Without a time the message gets a fixed one, so messages made with the defaults share the same
// second. Attachments stay unset, rather than an empty list, when none are given. The sender has
// both an avatar and a thumbnail, also on the user's own messages; tests take away what they want
// missing.
ChatwootMessage message(qint64 id, std::optional<qint64> type, const QString& content,
                        const QJsonArray& attachments = {}, const QString& createdAt = {}) {
  ChatwootMessage m;
  m.id = id;
  m.messageType = type;
  m.content = content;
  m.createdAt = createdAt.isEmpty() ? QStringLiteral("2026-12-15 10:00:00.000") : createdAt;
  if (!attachments.isEmpty()) m.attachments = attachments;
  m.sender = ChatwootEventMessageUser{QStringLiteral("https://pics.test/a.png"), 7,
                                      QStringLiteral("Agent Kim"),
                                      QStringLiteral("https://pics.test/t.png")};
  return m;
}

// By default a picture of 640 by 480 and 1234 bytes, numbers the conversion test reads back.
QJsonObject attachment(const QString& url, const char* type = "image", qint64 size = 1234) {
  return {
      {"data_url", url}, {"file_type", type}, {"file_size", size}, {"width", 640}, {"height", 480}};
}

TEST(ChatScreenConversion, MessagesBecomeTheChatViewsTextImageAndFileMessages) {
  // Only an image from the agent: an image bubble under the agent's name and picture.
  const ChatViewMessage image = chatwootMessageToTextMessage(
      message(11, 1, "  ", {attachment("https://desk.test/files/my%20photo.png")}), kOwn);
  // The text is two blanks, which count as no text, so the attachment becomes the message itself.
  EXPECT_EQ(image.kind, ChatMessageKind::image);
  EXPECT_EQ(image.author, (ChatAuthor{"7", "Agent Kim", "https://pics.test/a.png"}));
  // The last part of the URL with its percent signs decoded: "my%20photo.png" gives "my
  // photo.png".
  EXPECT_EQ(image.name, "my photo.png");
  EXPECT_EQ(image.size, 1234);
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.id, "11");
  EXPECT_EQ(image.status, ChatMessageStatus::seen);
  // The time text names no zone; the expected value takes it as local time.
  EXPECT_EQ(image.createdAt, QDateTime(QDate(2026, 12, 15), QTime(10, 0)).toMSecsSinceEpoch());

  // Text and an attachment: the text, a new line, the clip and the URL.
  const ChatViewMessage both = chatwootMessageToTextMessage(
      message(12, 1, " see this ", {attachment("https://desk.test/files/a.pdf", "file")}), kOwn);
  EXPECT_EQ(both.kind, ChatMessageKind::text);
  EXPECT_EQ(both.text, QStringLiteral("see this\n\U0001F4CE https://desk.test/files/a.pdf"));

  // A file without a name in its URL; an own message with the echo id and status given.
  ChatwootMessage own = message(13, 0, {}, {attachment("https://desk.test", "file")});
  const ChatViewMessage file = chatwootMessageToTextMessage(own, kOwn, QStringLiteral("echo-13"),
                                                            ChatMessageStatus::delivered);
  EXPECT_EQ(file.kind, ChatMessageKind::file);
  EXPECT_EQ(file.name, "attachment");
  // The sender in the message is still Agent Kim, but type 0 makes the given user the author.
  EXPECT_EQ(file.author, kOwn);
  EXPECT_EQ(file.id, "echo-13");
  EXPECT_EQ(file.status, ChatMessageStatus::delivered);

  // A picture that would answer 404 is no picture; the thumbnail stands in for a missing avatar.
  ChatwootMessage noPicture = message(14, 1, "hi");
  noPicture.sender->avatarUrl = QStringLiteral("https://pics.test/a.png?d=404");
  EXPECT_EQ(chatwootMessageToTextMessage(noPicture, kOwn).author.imageUrl, "");
  noPicture.sender->avatarUrl.reset();
  EXPECT_EQ(chatwootMessageToTextMessage(noPicture, kOwn).author.imageUrl,
            "https://pics.test/t.png");
  noPicture.sender->id.reset();
  // An agent without an id still gets an author id that is not empty.
  EXPECT_FALSE(chatwootMessageToTextMessage(noPicture, kOwn).author.id.isEmpty());
}

TEST(ChatScreenConversion, HelpersForNamesAddressesAndEmoji) {
  EXPECT_TRUE(isImageFileName("A.JPEG"));
  EXPECT_TRUE(isImageFileName("x.heic"));
  EXPECT_FALSE(isImageFileName("notes.txt"));
  // An ending needs a dot before it, so a file called just "png" is no picture.
  EXPECT_FALSE(isImageFileName("png"));
  EXPECT_EQ(pickedFileName("/home/ann/pic.png"), "pic.png");
  // Backslashes separate folders too, whichever system the test runs on.
  EXPECT_EQ(pickedFileName("C:\\Users\\ann\\pic.png"), "pic.png");
  EXPECT_TRUE(isWebUrl("HTTPS://desk.test/x"));
  for (const char* bad : {"file:///etc/passwd", "/etc/passwd", "ftp://desk.test/x", "http://",
                          "javascript:alert(1)", "httpx://desk.test"})
    EXPECT_FALSE(isWebUrl(QString::fromLatin1(bad))) << bad;
  EXPECT_TRUE(isEmojiOnly(QStringLiteral("\U0001F44D \U0001F600")));
  // A family of three emoji held together by zero-width joiners, and below it a heart with a
  // variation selector: neither of these invisible characters counts as text.
  EXPECT_TRUE(isEmojiOnly(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")));
  EXPECT_TRUE(isEmojiOnly(QStringLiteral("\u2764\uFE0F")));
  EXPECT_FALSE(isEmojiOnly(QStringLiteral("ok \U0001F44D")));
  // Blanks may stand between emoji, as in the first case, but make no emoji message by themselves.
  EXPECT_FALSE(isEmojiOnly(QStringLiteral("  ")));
}

// `at` is in milliseconds. serverId is not set here, so a test about the order within one second
// sets it itself.
ChatViewMessage shown(const char* id, qint64 at, const char* text = "x") {
  ChatViewMessage m;
  m.id = QString::fromLatin1(id);
  m.createdAt = at;
  m.text = QString::fromLatin1(text);
  m.author = kOwn;
  return m;
}

QStringList idsOf(const ChatMessageList& list) {
  QStringList ids;
  for (const auto& m : list.messages()) ids << m.id;
  return ids;
}

TEST(ChatScreenList, MergeKeepsOneOfEachIdNewestFirstAndTheServersVersion) {
  ChatMessageList list;
  list.setAll({shown("b", 2000, "stored b"), shown("a", 1000)});
  list.add(shown("local", 5000));
  ChatViewMessage undated = shown("undated", 0);
  undated.createdAt.reset();
  // The second argument places a message without a time: at 4000, "undated" falls between "local"
  // at 5000 and "c" at 3000. "b" is in both lists and takes the text of the merged one.
  list.merge({shown("c", 3000), shown("b", 2000, "server b"), undated}, 4000);
  EXPECT_EQ(idsOf(list), (QStringList{"local", "undated", "c", "b", "a"}));
  EXPECT_EQ(list.messages()[3].text, "server b");
  // An empty answer removes nothing: merge() adds to what is shown and does not replace it.
  list.merge({}, 0);
  EXPECT_EQ(list.messages().size(), 5);
}

// Messages of one second, as the help desk lists them (oldest first): its record ids decide.
TEST(ChatScreenList, MessagesOfOneSecondKeepTheirCreationOrder) {
  ChatMessageList list;
  QList<ChatViewMessage> server;
  for (const char* id : {"11", "12", "13"}) {
    ChatViewMessage m = shown(id, 5000);
    m.serverId = QByteArray(id).toLongLong();
    server << m;
  }
  list.merge(server, 9000);
  EXPECT_EQ(idsOf(list), (QStringList{"13", "12", "11"}));
}

TEST(ChatScreenList, AnOwnMessageEndsSeenWhicheverAnswerComesFirst) {
  for (const bool deliveredFirst : {true, false}) {
    ChatMessageList list;
    ChatViewMessage sending = shown("e1", 1000);
    sending.status = ChatMessageStatus::sending;
    list.add(sending);
    ChatViewMessage delivered = shown("e1", 1000, "delivered");
    delivered.status = ChatMessageStatus::delivered;
    ChatViewMessage seen = shown("e1", 1000, "seen");
    seen.status = ChatMessageStatus::seen;
    // Both answers carry the id of the message being sent, so they change its row and add none.
    // "Seen" ranks above "delivered": when it comes first, the later "delivered" changes neither
    // the status nor the text.
    list.handleSent(deliveredFirst ? delivered : seen);
    list.handleSent(deliveredFirst ? seen : delivered);
    ASSERT_EQ(list.messages().size(), 1) << deliveredFirst;
    EXPECT_EQ(list.messages()[0].status, ChatMessageStatus::seen) << deliveredFirst;
    EXPECT_EQ(list.messages()[0].text, "seen") << deliveredFirst;
  }
}

/// Picks the files a test names.
class ScriptedPicker : public AttachmentPicker {
 public:
  // Answers without a dialog, with whatever `next` holds at that moment.
  QCoro::Task<std::optional<QString>> pickFile(QString) override { co_return next; }
  std::optional<QString> next;
};

// Gives each test its own home folder, help desk and picker. The tests make the container first
// and then the view model or page attached to it, so that these are destroyed before the
// container.
class ChatScreen : public ::testing::Test {
 protected:
  // Set before a container exists, so files placed by these variables land in the temporary
  // folder, away from the real home and from other tests.
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  }
  // The address is a parameter so that a test can name one where nothing listens. The picker is
  // reached through the fixture, so the container must not outlive it.
  std::unique_ptr<ProviderContainer> makeContainer(const QString& baseUrl) {
    return std::make_unique<ProviderContainer>(std::vector<Override>{
        helpDeskServerProvider.overrideWithValue(
            HelpDeskServer{baseUrl, QStringLiteral("inbox0123456789abcdefghij"),
                           QStringLiteral("https://pics.test/bot.png")}),
        attachmentPickerProvider.overrideWith(
            [this](Ref&) -> std::shared_ptr<AttachmentPicker> { return picker; }),
        // The test pages are on loopback, which the real fetcher refuses.
        linkPreviewFetcherProvider.overrideWith([](Ref& ref) {
          return std::make_shared<LinkPreviewFetcher>(
              *ref.watch(clockProvider), LinkPreviewFetcher::Limits{},
              LinkPreviewFetcher::Resolver{}, [](const QHostAddress&) { return true; });
        })});
  }
  // Makes a view model without a page. It sets resolvedNotice itself, the text that appears as a
  // message once the conversation is resolved, and turns the event loop until the client is ready,
  // so the tests can send straight away.
  std::unique_ptr<ChatwootChatViewModel> screen(ProviderContainer& container) {
    auto vm = std::make_unique<ChatwootChatViewModel>();
    vm->setProperty("resolvedNotice", QStringLiteral("Resolved!"));
    vm->attach(container);
    EXPECT_TRUE(test::waitUntil([&] { return vm->clientReady(); }));
    return vm;
  }
  // resize() sets the length without writing content, so even a file over the attachment limit is
  // quick to make.
  QString file(const char* name, qint64 size) {
    const QString path = home.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.resize(size);
    return path;
  }
  // Looks the role up by its QML name and gives its value as text: a boolean reads "true" or
  // "false", and a missing value is an empty string.
  static QString role(ChatwootChatViewModel& vm, int row, const char* name) {
    auto& model = vm.model();
    return model.data(model.index(row), model.roleNames().key(name)).toString();
  }

  // Declared first and so destroyed last: the folder is removed after the desk and the picker are
  // gone.
  QTemporaryDir home;
  LocalHelpDesk desk;
  std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
};

TEST_F(ChatScreen, TextAndPictureReachTheDeskAndTheAgentsReplyArrives) {
  desk.enableAgent(200);
  auto container = makeContainer(desk.baseUrl());
  auto vm = screen(*container);
  EXPECT_EQ(vm->model().rowCount(), 0);

  vm->sendText(QStringLiteral("<b>hello</b>"));
  // No event loop has turned yet: sendText() adds the row itself, and the desk's answer changes it
  // later.
  ASSERT_EQ(vm->model().rowCount(), 1);
  EXPECT_EQ(role(*vm, 0, "status"), "sending");
  ASSERT_TRUE(test::waitUntil([&] { return vm->model().rowCount() == 2; }));
  // The tags come back as they were typed: the model holds the text as it is and does not read it
  // as markup.
  EXPECT_EQ(role(*vm, 0, "text"), "Thanks for writing! You said: <b>hello</b>");
  EXPECT_EQ(role(*vm, 0, "authorName"), "Support agent");
  EXPECT_EQ(role(*vm, 1, "text"), "<b>hello</b>");
  // The first message opened the channel after its answer, too late for its echo: it still
  // ends seen, as every later one does.
  EXPECT_TRUE(test::waitUntil([&] { return role(*vm, 1, "status") == "seen"; }));

  const QString png = file("pic.png", 64);
  picker->next = png;
  vm->attachFile(QStringLiteral("Attach"));
  ASSERT_TRUE(test::waitUntil([&] { return vm->model().rowCount() == 3; }));
  EXPECT_EQ(role(*vm, 0, "kind"), "image");
  // Until the desk has the picture, the row shows the picked file itself.
  EXPECT_EQ(role(*vm, 0, "imageSource"), QUrl::fromLocalFile(png).toString());
  // Once delivered, the picture is the help desk's copy.
  ASSERT_TRUE(test::waitUntil([&] { return role(*vm, 0, "status") == "seen"; }));
  EXPECT_EQ(role(*vm, 0, "imageSource"), desk.baseUrl() + "/files/pic.png");
  // The file is the last part of the upload, with the 64 bytes it was made with.
  EXPECT_EQ(desk.requests().last().parts.last().data.size(), 64);

  // The screen going disposes its client: the channel closes.
  vm.reset();
  EXPECT_TRUE(test::waitUntil([&] { return desk.openSockets() == 0; }));
  // The map is static and so outlives the screen; an entry left in it would show a client that was
  // not disposed.
  EXPECT_TRUE(ChatwootClient::providerContainerMap().empty());
}

TEST_F(ChatScreen, AfterAnOutageTheChannelReopensAndMissedRepliesShowWithoutReopening) {
  desk.enableAgent(50);
  auto container = makeContainer(desk.baseUrl());
  auto vm = screen(*container);
  vm->sendText(QStringLiteral("one"));
  ASSERT_TRUE(test::waitUntil([&] { return vm->model().rowCount() == 2; }));
  // The channel has to be open before the desk goes down, or there would be nothing to cut and no
  // reopening to test.
  ASSERT_TRUE(test::waitUntil([&] { return desk.openSockets() == 1; }));

  desk.goDown();
  ASSERT_EQ(desk.openSockets(), 0);
  vm->sendText(QStringLiteral("lost"));
  ASSERT_TRUE(test::waitUntil([&] { return role(*vm, 0, "status") == "error"; }));
  // Back before the channel is: the reply to the next message is pushed to nobody.
  desk.comeBack();
  vm->sendText(QStringLiteral("two"));
  // Five rows, newest first: the reply to "two", "two", the failed "lost", the reply to "one" and
  // "one". A failed message keeps its row.
  ASSERT_TRUE(test::waitUntil([&] { return vm->model().rowCount() == 5; }));
  EXPECT_EQ(role(*vm, 0, "text"), "Thanks for writing! You said: two");
  EXPECT_EQ(role(*vm, 1, "text"), "two");
  EXPECT_TRUE(test::waitUntil([&] { return role(*vm, 1, "status") == "seen"; }));
  // The channel is back: a later reply arrives live.
  ASSERT_TRUE(test::waitUntil([&] { return desk.openSockets() == 1; }));
  vm->sendText(QStringLiteral("three"));
  // "three" and its reply on top of the five.
  ASSERT_TRUE(test::waitUntil([&] { return vm->model().rowCount() == 7; }));
  EXPECT_EQ(role(*vm, 0, "text"), "Thanks for writing! You said: three");
  EXPECT_TRUE(test::waitUntil([&] { return role(*vm, 1, "status") == "seen"; }));
}

TEST_F(ChatScreen, AttachmentsUpTo40MiBAreSentAndFailedOnesRetryOnlyPickedFiles) {
  // Nothing listens: every send fails (the first already when the contact is created).
  auto container = makeContainer(QStringLiteral("http://127.0.0.1:9"));
  // Becomes ready although no server answers, so the failures below belong to the sends and not to
  // the start.
  auto vm = screen(*container);
  QSignalSpy tooLarge(vm.get(), &ChatwootChatViewModel::attachmentTooLarge);
  QSignalSpy errors(vm.get(), &ChatwootChatViewModel::chatError);

  // One byte over the limit is refused before a row is made; exactly the limit, below, is
  // accepted.
  vm->sendPickedFile(file("big.bin", kMaxAttachmentBytes + 1));
  EXPECT_EQ(tooLarge.count(), 1);
  EXPECT_EQ(vm->model().rowCount(), 0);

  vm->sendPickedFile(file("exact.bin", kMaxAttachmentBytes));
  EXPECT_EQ(tooLarge.count(), 1);
  ASSERT_EQ(vm->model().rowCount(), 1);
  EXPECT_EQ(role(*vm, 0, "kind"), "file");
  EXPECT_EQ(role(*vm, 0, "fileName"), "exact.bin");
  ASSERT_TRUE(test::waitUntil([&] { return role(*vm, 0, "status") == "error"; }));
  EXPECT_EQ(errors.count(), 1);

  // Tapping the failed message sends the picked file again.
  vm->tapMessage(role(*vm, 0, "messageId"));
  // The failed row is used again: it turns to "sending" within tapMessage(), before the event loop
  // runs.
  EXPECT_EQ(role(*vm, 0, "status"), "sending");
  ASSERT_TRUE(test::waitUntil([&] { return role(*vm, 0, "status") == "error"; }));

  // A failed message whose file the server named is never read from this machine.
  ChatwootMessage fromServer = message(40, 0, {}, {attachment("file:///etc/passwd")});
  vm->callbacks().onMessageReceived(fromServer);
  ASSERT_EQ(role(*vm, 0, "kind"), "image");
  // The row is kept as a picture, but with no source, so the page has no local path to load.
  EXPECT_EQ(role(*vm, 0, "imageSource"), "");
  // Reports the failure by hand under the id of that row, so that tapping it asks for a retry as
  // above.
  vm->callbacks().onError(ChatwootClientException(
      "x", ChatwootClientExceptionType::SEND_MESSAGE_FAILED, std::nullopt, QStringLiteral("40")));
  ASSERT_EQ(role(*vm, 0, "status"), "error");
  vm->tapMessage(QStringLiteral("40"));
  // "error" and not "sending": no new send began, because the file was not picked by the user
  // here.
  EXPECT_EQ(role(*vm, 0, "status"), "error");
}

TEST_F(ChatScreen, ScreenAppliesTheClientsReports) {
  auto container = makeContainer(desk.baseUrl());
  auto vm = screen(*container);
  ChatwootCallbacks c = vm->callbacks();

  // The reports come in the order of a starting chat: first what was stored, then what the server
  // has. Message 1 has the default time, 10:00:00.
  c.onStoredMessagesLoaded(
      {message(2, 1, "stored two", {}, "2026-12-15 10:01:00.000"), message(1, 0, "stored one")});
  c.onMessagesLoaded({message(3, 1, "server three", {}, "2026-12-15 10:30:00.000"),
                      message(2, 1, "server two", {}, "2026-12-15 10:01:00.000")});
  // Message 2 is in both lists and stays one row, now with the server's text. Message 1 was only
  // stored and is kept.
  ASSERT_EQ(vm->model().rowCount(), 3);
  EXPECT_EQ(role(*vm, 0, "text"), "server three");
  EXPECT_EQ(role(*vm, 1, "text"), "server two");
  // 29 minutes apart: a date header; the oldest always has one. Within a minute, one group.
  EXPECT_FALSE(role(*vm, 0, "dateHeader").isEmpty());
  // Rows 0, 1 and 2 are from 10:30, 10:01 and 10:00, so row 1 comes exactly 60 seconds after row 2
  // and still belongs to its group.
  EXPECT_TRUE(role(*vm, 1, "dateHeader").isEmpty());
  EXPECT_FALSE(role(*vm, 2, "dateHeader").isEmpty());
  // Type 0 decides this, although the message names the agent as its sender.
  EXPECT_EQ(role(*vm, 2, "own"), "true");

  c.onMessageUpdated(message(2, 1, "edited two", {}, "2026-12-15 10:01:00.000"));
  EXPECT_EQ(role(*vm, 1, "text"), "edited two");
  // An update for an id that is not in the list is dropped and adds no row.
  c.onMessageUpdated(message(99, 1, "never shown"));
  EXPECT_EQ(vm->model().rowCount(), 3);

  c.onConversationResolved();
  ASSERT_EQ(vm->model().rowCount(), 4);
  // The notice is made on this side: its text is the one set in screen(), and its picture the one
  // makeContainer() gave the help desk.
  EXPECT_EQ(role(*vm, 0, "text"), "Resolved!");
  EXPECT_EQ(role(*vm, 0, "authorName"), "Bot");
  EXPECT_EQ(role(*vm, 0, "authorImage"), "https://pics.test/bot.png");
  EXPECT_EQ(role(*vm, 0, "status"), "delivered");
}

TEST_F(ChatScreen, ALinkInAMessageGetsThePreviewOfItsPage) {
  // The title holds an escaped ampersand and tags, so the preview has to show "Help & setup".
  testing::LocalHttpServer site([](const testing::LocalHttpServer::Request&) {
    return testing::LocalHttpServer::Reply{
        200,
        R"(<title>Help &amp; <b>setup</b></title><meta property="og:image" content="/p.png">)",
        "text/html",
        {}};
  });
  auto container = makeContainer(desk.baseUrl());
  auto vm = screen(*container);
  ChatwootCallbacks c = vm->callbacks();
  const QString link = site.url(QStringLiteral("/guide"));

  // The comma stands right after the link and must not end up in the fetched address.
  c.onMessageReceived(message(50, 1, "Read " + link + ", then ftp://127.0.0.1/x"));
  const auto preview = [&](int row) {
    auto& model = vm->model();
    return model.data(model.index(row), model.roleNames().key("preview")).toMap();
  };
  // The message is shown at once; its preview is added when the fetch is done.
  EXPECT_TRUE(preview(0).isEmpty());
  ASSERT_TRUE(test::waitUntil([&] { return !preview(0).isEmpty(); }));
  EXPECT_EQ(preview(0), (QVariantMap{{"link", link},
                                     {"title", "Help & setup"},
                                     {"description", ""},
                                     {"image", site.url("/p.png")}}));

  // The message changed by the desk keeps its preview; another message with the link gets it
  // without a second fetch. Other schemes are never fetched.
  c.onMessageUpdated(message(50, 1, "Read " + link + " (edited)"));
  EXPECT_EQ(preview(0).value("title").toString(), "Help & setup");
  c.onMessageReceived(message(51, 1, link));
  c.onMessageReceived(message(52, 1, "file:///etc/passwd ftp://127.0.0.1/x javascript:alert(1)"));
  // The three messages share one time, so their ids decide: 52 is row 0, 51 is row 1 and 50 is row
  // 2.
  EXPECT_TRUE(test::waitUntil([&] { return preview(1).value("link").toString() == link; }));
  // Lets everything already due run first. waitUntil() can await a preview but not the absence of
  // one, so the checks below need this.
  test::drainEvents();
  EXPECT_TRUE(preview(0).isEmpty());
  // One request for two messages with the same link: the second preview came from the first fetch.
  EXPECT_EQ(site.requests().size(), 1);
}

TEST_F(ChatScreen, ListShowsATallReplyToItsEndAndTheUsersOwnNewMessage) {
  auto container = makeContainer(desk.baseUrl());
  // A low window, so that the thirty messages below do not fit and the list can be scrolled.
  test::QmlPage page(*container,
                     QStringLiteral("qrc:/Velmorin/supportdesk/ui/presentation/ChatwootChat.qml"),
                     QSize(480, 500));
  ASSERT_TRUE(page.isLoaded());
  auto* vm = page.find<ChatwootChatViewModel>("chatViewModel");
  ASSERT_TRUE(vm);
  ASSERT_TRUE(test::waitUntil([&] { return vm->clientReady(); }));
  auto* list = page.find<QQuickItem>("messageList");
  ASSERT_TRUE(list);
  // Agent messages without pictures (nothing is fetched).
  const auto plain = [](qint64 id, const QString& text, const QString& at) {
    ChatwootMessage m = message(id, 1, text, {}, at);
    m.sender->thumbnail = std::nullopt;
    m.sender->avatarUrl = std::nullopt;
    return m;
  };
  QList<ChatwootMessage> older;
  // Counts down so that the newest comes first, one minute apart from 09:30 to 09:01. The minute
  // is padded to two digits: 7 gives "09:07".
  for (int i = 30; i >= 1; --i)
    older << plain(i, QStringLiteral("older %1").arg(i),
                   QStringLiteral("2026-12-15 09:%1:00.000").arg(i, 2, 10, QLatin1Char('0')));
  ChatwootCallbacks c = vm->callbacks();
  c.onStoredMessagesLoaded(older);
  // The newest row's bottom edge, in the list's coordinates (none while it is not laid out).
  const auto newestBottom = [&]() -> std::optional<qreal> {
    QQuickItem* row = nullptr;
    // The list returns null for a row it has no item for, such as one scrolled far out of view, so
    // callers have to expect no answer.
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 0));
    if (!row) return std::nullopt;
    return row->mapToItem(list, QPointF(0, row->height())).y();
  };
  const auto showsNewestEnd = [&] {
    const auto bottom = newestBottom();
    // The newest message ends where the list ends; a difference below 2 pixels is allowed for
    // rounding.
    return bottom && std::abs(*bottom - list->height()) < 2;
  };
  ASSERT_TRUE(test::waitUntil(showsNewestEnd))
      << newestBottom().value_or(-1) << " " << list->property("count").toInt();

  // Sixty lines are taller than the window, so showing the start of the reply and showing its end
  // are different positions.
  QStringList lines;
  for (int i = 0; i < 60; ++i) lines << QStringLiteral("line %1").arg(i);
  c.onMessageReceived(plain(40, lines.join('\n'), QStringLiteral("2026-12-15 10:00:00.000")));
  EXPECT_TRUE(test::waitUntil(showsNewestEnd))
      << "a tall reply shows its end: " << newestBottom().value_or(-1);

  // Scrolled back to the oldest (once the scrolls still queued ran), the user's own new message
  // still comes into view.
  test::drainEvents();
  // The end of the list is the oldest message, since row 0 is the newest and sits at the bottom.
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  test::drainEvents();
  // Makes sure the list really moved away; otherwise the next wait would succeed without
  // sendText() scrolling anything.
  ASSERT_FALSE(showsNewestEnd());
  vm->sendText(QStringLiteral("mine"));
  EXPECT_TRUE(test::waitUntil(showsNewestEnd)) << newestBottom().value_or(-1);
  EXPECT_EQ(vm->model().messages()[0].text, "mine");

  // Scrolled back, a reply of the agent leaves the list where the user put it.
  test::drainEvents();
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  test::drainEvents();
  // Read after the queued events have run, so that a late scroll is not mistaken for a move caused
  // by the reply.
  const qreal contentY = list->property("contentY").toReal();
  c.onMessageReceived(
      plain(41, QStringLiteral("reply"), QStringLiteral("2026-12-15 10:01:00.000")));
  // What the reply queued runs, and the list lays out now what it would at the next frame.
  test::drainEvents();
  QMetaObject::invokeMethod(list, "forceLayout");
  EXPECT_FALSE(showsNewestEnd());
  // The newest end being out of view is not enough: the position itself must be unchanged, to
  // within a pixel.
  EXPECT_NEAR(list->property("contentY").toReal(), contentY, 1);
  page.close();
  // Read after close(), so that warnings from taking the page down count too.
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

TEST_F(ChatScreen, PageSendsFromTheKeyboardFreeInputAndShowsFiles) {
  desk.enableAgent(500);
  auto container = makeContainer(desk.baseUrl());
  test::QmlPage page(*container,
                     QStringLiteral("qrc:/Velmorin/supportdesk/ui/presentation/ChatwootChat.qml"));
  ASSERT_TRUE(page.isLoaded());
  auto* vm = page.find<ChatwootChatViewModel>("chatViewModel");
  ASSERT_TRUE(vm);
  ASSERT_TRUE(test::waitUntil([&] { return vm->clientReady(); }));
  EXPECT_TRUE(page.find<QQuickItem>("emptyChatText")->isVisible());
  // The empty input's placeholder reads well in every theme.
  auto* theme = qmlEngine(page.find<QQuickItem>("chatwootChat"))
                    ->singletonInstance<QObject*>(qmlTypeId("Velmorin", 1, 0, "Theme"));
  ASSERT_TRUE(theme);
  for (const char* mode : {"light", "dark", "black"}) {
    QMetaObject::invokeMethod(theme, "setMode", Q_ARG(QString, QString::fromLatin1(mode)));
    const QColor area = page.find<QQuickItem>("inputArea")->property("color").value<QColor>();
    const QColor hint =
        page.find<QQuickItem>("messageInput")->property("placeholderTextColor").value<QColor>();
    // The hint colour may be translucent, so the ratio is taken with the colour it makes over the
    // input area and not with its bare value.
    EXPECT_GE(test::contrastRatio(test::drawnOver(hint, area), area), 4.5)
        << mode << " " << hint.name(QColor::HexArgb).toStdString() << " on "
        << area.name().toStdString();
  }
  // The chat taking the keyboard (as its page does when it opens) puts it in the input.
  page.find<QQuickItem>("chatwootChat")->forceActiveFocus();
  auto* input = page.find<QQuickItem>("messageInput");
  EXPECT_TRUE(input->hasActiveFocus());
  // The keys go to the window and from there to whichever item has the focus, which is why the
  // focus is checked first.
  const auto type = [&](const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(page.window(), *c);
  };
  type("two");
  // Return with Shift breaks the line and Return alone sends, so this becomes one message,
  // "two\nlines".
  QTest::keyClick(page.window(), Qt::Key_Return, Qt::ShiftModifier);
  type("lines");
  QTest::keyClick(page.window(), Qt::Key_Return);
  EXPECT_EQ(input->property("text").toString(), "");
  ASSERT_TRUE(test::waitUntil([&] { return vm->model().rowCount() == 2; }));
  // Row 0 is the agent's reply by now, so the user's message is row 1.
  EXPECT_EQ(vm->model().messages()[1].text, "two\nlines");
  EXPECT_FALSE(page.find<QQuickItem>("emptyChatText")->isVisible());

  // A file bubble shows its whole name and size when they fit in the widest bubble.
  vm->sendPickedFile(file("report-2026.pdf", 123456));
  QQuickItem* name = nullptr;
  // The item appears once the list has made the row; the condition stores it in `name` as soon as
  // it is found.
  ASSERT_TRUE(test::waitUntil(
      [&] { return (name = test::shownItem(page.window(), "fileName")) != nullptr; }));
  QQuickItem* size = test::shownItem(page.window(), "fileSize");
  ASSERT_TRUE(size);
  // Before the layout the width is 0, and the checks below would say nothing about the finished
  // bubble.
  EXPECT_TRUE(test::waitUntil([&] { return name->width() > 0; }));
  EXPECT_EQ(name->property("text").toString(), "report-2026.pdf");
  EXPECT_FALSE(name->property("truncated").toBool()) << name->width();
  // A width below the implicit one would mean that the size text does not fit.
  EXPECT_GE(size->width(), size->implicitWidth());
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

TEST_F(ChatScreen, TheEmptyInputStartsAtTheRightInARightToLeftLayout) {
  auto container = makeContainer(desk.baseUrl());
  // Mirroring is set on a parent item and inherited by the chat. The wrapper is written to a file
  // because QmlPage loads a page by its address.
  const QString wrapper = home.filePath(QStringLiteral("MirroredChat.qml"));
  QFile file(wrapper);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "import QtQuick\nimport Velmorin\nItem {\n  LayoutMirroring.enabled: true\n"
      "  LayoutMirroring.childrenInherit: true\n  ChatwootChat { anchors.fill: parent }\n}\n");
  // Closed before the page is loaded, so that the buffered text is on disk.
  file.close();
  test::QmlPage page(*container, QUrl::fromLocalFile(wrapper).toString());
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  auto* input = page.find<QQuickItem>("messageInput");
  ASSERT_TRUE(input);
  // The effective alignment is the one after mirroring, so it shows what the user sees and not
  // just what was set.
  EXPECT_EQ(input->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
  input->setProperty("text", QStringLiteral("hello"));
  EXPECT_NE(input->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight))
      << "Latin text aligns by its own direction";
  page.close();
}

TEST_F(ChatScreen, AFailedMessageOffersARetryTheKeyboardReaches) {
  // Nothing listens: every send fails.
  auto container = makeContainer(QStringLiteral("http://127.0.0.1:9"));
  test::QmlPage page(*container,
                     QStringLiteral("qrc:/Velmorin/supportdesk/ui/presentation/ChatwootChat.qml"));
  ASSERT_TRUE(page.isLoaded());
  auto* vm = page.find<ChatwootChatViewModel>("chatViewModel");
  ASSERT_TRUE(test::waitUntil([&] { return vm->clientReady(); }));
  vm->sendText(QStringLiteral("hello"));
  ASSERT_TRUE(test::waitUntil([&] { return role(*vm, 0, "status") == "error"; }));
  auto* list = page.find<QQuickItem>("messageList");
  QQuickItem* row = nullptr;
  // The row's item may come later than the status in the model, so it is asked for until the list
  // has it.
  ASSERT_TRUE(test::waitUntil([&] {
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 0));
    return row != nullptr;
  }));
  // The failed state in words, the retry beside it.
  auto* failed = row->findChild<QQuickItem*>("failedText");
  auto* retry = row->findChild<QQuickItem*>("retryButton");
  ASSERT_TRUE(failed && retry);
  EXPECT_TRUE(failed->isVisible());
  EXPECT_EQ(failed->property("text").toString(), "Not sent");
  EXPECT_TRUE(retry->isVisible());
  EXPECT_EQ(retry->property("text").toString(), "Retry");
  // Both boxes are brought into the row's coordinates; each item's own coordinates start at its
  // own corner and cannot be compared.
  const QRectF failedBox = failed->mapRectToItem(row, failed->boundingRect());
  const QRectF retryBox = retry->mapRectToItem(row, retry->boundingRect());
  EXPECT_FALSE(failedBox.intersects(retryBox));
  EXPECT_LT(std::abs(failedBox.center().y() - retryBox.center().y()), 2.0) << "side by side";

  // Each retry sends again: the message goes through "sending" back to "error". A refusal can
  // come back while a key is still being handled, so the statuses are taken as they change.
  QStringList seen;
  QObject::connect(&vm->model(), &QAbstractItemModel::dataChanged, &vm->model(),
                   [&] { seen << role(*vm, 0, "status"); });
  // The status alone proves nothing, as the message was in "error" before the key too. A "sending"
  // noted since `seen` was last cleared shows that a new send took place.
  const auto sentAgain = [&] {
    return test::waitUntil([&] { return role(*vm, 0, "status") == "error"; }) &&
           seen.contains("sending");
  };

  // The retry takes the focus from the keyboard; Space and Enter (as the application turns it
  // into Space for buttons) both send again.
  EXPECT_TRUE(retry->activeFocusOnTab());
  KeyboardActivation activation;
  // The filter does the turning of Enter into Space, so it has to be in place before the keys are
  // pressed.
  qApp->installEventFilter(&activation);
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    SCOPED_TRACE(int(key));
    retry->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return retry->hasActiveFocus(); }));
    // Cleared just before the key, so a "sending" from the first send or an earlier round does not
    // count.
    seen.clear();
    QTest::keyClick(page.window(), key);
    ASSERT_TRUE(sentAgain()) << seen.join(u',').toStdString();
  }
  // From here on Return reaches the page unchanged, so the list has to handle it itself.
  qApp->removeEventFilter(&activation);

  // From the message list, where Tab lands: the arrows choose the failed message, Enter retries.
  list->setProperty("currentIndex", 0);
  list->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test::waitUntil([&] { return list->hasActiveFocus(); }));
  seen.clear();
  QTest::keyClick(page.window(), Qt::Key_Return);
  EXPECT_TRUE(sentAgain()) << seen.join(u',').toStdString();
  page.close();
}

}  // namespace
}  // namespace velmorin::supportdesk
