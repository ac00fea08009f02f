#include "core/auth/current_user.h"
#include "core/localization/translations.h"
#include "core/logger/log_printers.h"
#include "core/logger/logger_controller.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "core/widget/toast_host.h"
#include "core/widget/view_context.h"
#include "features/support/data/support_unread_messages.h"
#include "features/support/notifier/support_unread_notifier.h"
#include "features/support/presentation/support_chat_button_view_model.h"
#include "features/support/presentation/support_chat_page_view_model.h"
#include "servers/local_help_desk.h"
#include "support/fake_clock.h"
#include "support/item_tree.h"
#include "support/qml_page.h"
#include "support/wait.h"
#include "supportdesk/chatwoot_client.h"
#include "supportdesk/help_desk_server.h"
#include "supportdesk/ui/presentation/chatwoot_chat_view_model.h"

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace velmorin {
namespace {

using supportdesk::ChatwootChatViewModel;
using supportdesk::ChatwootClient;
using testing::LocalHelpDesk;

const QString kInbox = QStringLiteral("inbox0123456789abcdefghij");

TEST(SupportUnreadMessages, CountsOnlyAgentRepliesAboveTheLastSeenId) {
  struct Case {
    const char* body;
    qint64 lastSeen;
    UnreadMessages expected;
  };
  const Case cases[] = {
      // Three agent replies on the first poll: the highest id.
      {R"([{"id":1,"message_type":1},{"id":2,"message_type":1},{"id":3,"message_type":1}])",
       0,
       {3, 3}},
      // Two new agent replies above the stored id; the user's own message never counts.
      {R"([{"id":3,"message_type":1},{"id":4,"message_type":0},{"id":5,"message_type":1},
          {"id":6,"message_type":1}])",
       3,
       {6, 2}},
      // "1" as text, a fraction, a missing type or id, and elements that are no objects.
      {R"([{"id":7,"message_type":"1"},{"id":8,"message_type":1.5},{"id":9},{"message_type":1},
          {"id":null,"message_type":1},5,"x",null,[1]])",
       3,
       {9, 0}},
      {"[]", 3, {0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(readUnreadMessages(c.body, c.lastSeen), c.expected) << c.body;
  for (const char* bad : {"{}", "", "not json", R"({"payload":[]})", "[1,"})
    EXPECT_THROW(readUnreadMessages(bad, 0), UnreadMessagesFormatError) << bad;
}

/// A current user that the test signs in and out.
class SwitchableUser final : public CurrentUser {
 public:
  QCoro::Task<std::optional<AppwriteUser>> build() override { co_return std::nullopt; }
  void signIn(const QString& id) {
    setState(AsyncValue<std::optional<AppwriteUser>>::data(
        AppwriteUser{id, QStringLiteral("ann@example.test"), QStringLiteral("Ann")}));
  }
};

class Support : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    console = std::make_shared<ConsolePrinter>([this](const QString& out) { logLines << out; });
    LoggerController::preInit(console);
    LoggerController::init(home.filePath(QStringLiteral("app.log")));
    container = makeContainer(true);
    // The help-desk client's own waits run on the real clock.
    chatContainer = makeContainer(false);
    ASSERT_TRUE(test::waitUntil([&] { return prefs() != nullptr; }));
    ASSERT_TRUE(test::waitUntil(
        [&] { return chatContainer->read(sharedPreferencesProvider).valueOrNull() != nullptr; }));
  }
  std::unique_ptr<ProviderContainer> makeContainer(bool fakeClock) {
    std::vector<Override> overrides{
        supportdesk::helpDeskServerProvider.overrideWithValue(supportdesk::HelpDeskServer{
            desk.baseUrl(), kInbox, QStringLiteral("https://pics.test/bot.png")}),
        sharedPreferencesProvider.overrideWith(
            [dir = home.path()](Ref) { return loadSharedPreferences(dir + "/prefs"); }),
        currentUserProvider.overrideWith([this] { return user; })};
    if (fakeClock) overrides.push_back(clockProvider.overrideWithValue(&clock));
    return std::make_unique<ProviderContainer>(std::move(overrides));
  }
  void TearDown() override {
    chat.reset();
    container.reset();
    chatContainer.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bool cleared = false;
    auto clear = [&]() -> QCoro::Task<> {
      co_await ChatwootClient::clearAllData();
      cleared = true;
    };
    auto clearing = clear();
    ASSERT_TRUE(test::waitUntil([&] { return cleared; }));
  }

  std::shared_ptr<PreferenceStore> prefs() {
    const auto value = container->read(sharedPreferencesProvider);
    return value.valueOrNull() ? *value.valueOrNull() : nullptr;
  }
  std::optional<qint64> lastSeen() { return prefs()->getInt(SupportUnreadNotifier::kLastSeenKey); }
  SupportUnreadNotifier& counter() { return container->notifier(supportUnreadProvider); }
  int count() { return container->read(supportUnreadProvider); }

  /// Runs a task of the counter to its end.
  void run(QCoro::Task<> task) {
    bool done = false;
    auto wrapper = [&](QCoro::Task<> t) -> QCoro::Task<> {
      co_await t;
      done = true;
    };
    auto running = wrapper(std::move(task));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
  }

  /// A chat of the current identity sends `text`; returns once the agent's reply arrived.
  void chatSends(const char* text) {
    if (!chat) {
      chat = std::make_unique<ChatwootChatViewModel>();
      chat->attach(*chatContainer);
      ASSERT_TRUE(test::waitUntil([&] { return chat->clientReady(); }));
    }
    const int before = chat->model().rowCount();
    chat->sendText(QString::fromLatin1(text));
    ASSERT_TRUE(test::waitUntil([&] { return chat->model().rowCount() == before + 2; }));
  }
  /// The support page on the chat's container (its chat's client on the real clock), with an
  /// agent that answers after `agentDelayMs`, and its view model (null when it did not load).
  std::pair<std::unique_ptr<test::QmlPage>, SupportChatPageViewModel*> openPage(int agentDelayMs) {
    desk.enableAgent(agentDelayMs);
    auto page = std::make_unique<test::QmlPage>(
        *chatContainer,
        QStringLiteral("qrc:/Velmorin/features/support/presentation/SupportChatPage.qml"));
    auto* vm = page->isLoaded()
                   ? page->find<SupportChatPageViewModel>(QStringLiteral("supportPageViewModel"))
                   : nullptr;
    return {std::move(page), vm};
  }
  /// The page's chat, a delegate of the page found through the item tree; null while none is.
  static ChatwootChatViewModel* chatOf(const test::QmlPage& page) {
    QQuickItem* item = test::shownItem(page.window(), "supportChat");
    return item ? item->findChild<ChatwootChatViewModel*>(QStringLiteral("chatViewModel"))
                : nullptr;
  }
  int messageListRequests() const {
    int n = 0;
    for (const auto& r : desk.requests()) n += r.method == "GET" && r.path.endsWith("/messages");
    return n;
  }
  QString appLog() {
    QFile f(home.filePath(QStringLiteral("app.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  QTemporaryDir home;
  LocalHelpDesk desk;
  FakeClock clock;
  std::shared_ptr<ConsolePrinter> console;
  QStringList logLines;
  std::shared_ptr<SwitchableUser> user = std::make_shared<SwitchableUser>();
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<ProviderContainer> chatContainer;
  std::unique_ptr<ChatwootChatViewModel> chat;
};

TEST_F(Support, CounterPollsTheStoredConversationAndKeepsItsValueOnFailures) {
  // Nothing stored yet: 0 and no request.
  run(counter().refresh());
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(messageListRequests(), 0);
  EXPECT_FALSE(lastSeen());

  desk.enableAgent(800);
  chatSends("first");
  // The first poll: nothing counts, the highest id is stored.
  run(counter().refresh());
  EXPECT_EQ(count(), 0);
  ASSERT_TRUE(lastSeen());
  const qint64 seen = *lastSeen();
  EXPECT_GT(seen, 0);

  chatSends("second");
  chatSends("third");
  // Every 60 s: the two new agent replies count, the user's own messages do not.
  const int before = messageListRequests();
  clock.advance(SupportUnreadNotifier::kPollInterval);
  ASSERT_TRUE(test::waitUntil([&] { return count() == 2; }));
  EXPECT_EQ(messageListRequests(), before + 1);

  // A server error and a time-out keep the badge, each with a debug line.
  desk.failNext("GET", "/messages", 500);
  run(counter().refresh());
  EXPECT_EQ(count(), 2);
  desk.delayNext("GET", "/messages", 30000);
  bool done = false;
  auto timing = [&]() -> QCoro::Task<> {
    co_await counter().refresh();
    done = true;
  };
  const int asked = messageListRequests();
  auto waiting = timing();
  ASSERT_TRUE(test::waitUntil([&] { return messageListRequests() > asked; }));  // the limit runs
  clock.advance(SupportUnreadNotifier::kRequestLimit);
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(logLines.filter(QStringLiteral("Support unread refresh failed: ")).size(), 2)
      << logLines.join('\n').toStdString();

  // Opening the page marks all read: 0 and the new highest id stored.
  run(counter().markAllRead());
  EXPECT_EQ(count(), 0);
  EXPECT_GT(*lastSeen(), seen);
  run(counter().refresh());
  EXPECT_EQ(count(), 0);

  // Signing in follows another identity, which has no conversation yet.
  user->signIn(QStringLiteral("u1"));
  const int requests = messageListRequests();
  run(counter().refresh());
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(messageListRequests(), requests);

  // The contact's id never reaches the log.
  auto stored = ChatwootClient::getPersistedConversationInfo(std::nullopt, desk.baseUrl(), kInbox);
  std::optional<supportdesk::PersistedConversationInfo> info;
  auto reading = [&]() -> QCoro::Task<> { info = co_await stored; };
  auto r = reading();
  ASSERT_TRUE(test::waitUntil([&] { return info.has_value(); }));
  EXPECT_FALSE(appLog().contains(info->contactSourceId));
  EXPECT_FALSE(logLines.join('\n').contains(info->contactSourceId));
}

TEST_F(Support, HintShowsOnceFromTwoToEightSeconds) {
  auto button = std::make_unique<SupportChatButtonViewModel>();
  button->attach(*container);
  ASSERT_TRUE(test::waitUntil(
      [&] { return prefs()->getBool(SupportChatButtonViewModel::kHintShownKey) == true; }));
  test::drainEvents();
  EXPECT_FALSE(button->hintActive());
  clock.advance(Millis(1999));
  EXPECT_FALSE(button->hintActive());
  clock.advance(Millis(1));
  EXPECT_TRUE(button->hintActive());
  clock.advance(Millis(6000));
  EXPECT_FALSE(button->hintActive());

  auto again = std::make_unique<SupportChatButtonViewModel>();
  again->attach(*container);
  test::drainEvents();
  clock.advance(Millis(10000));
  EXPECT_FALSE(again->hintActive());
}

TEST_F(Support, TheButtonsTooltipGoesWithItsHoverFocusOrPlace) {
  // The button in a host that hides it, moves it elsewhere or destroys it.
  const QString wrapper = home.filePath(QStringLiteral("ButtonHost.qml"));
  QFile file(wrapper);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"(import QtQuick
import QtQuick.Controls
import Velmorin
Item {
    objectName: "host"
    readonly property bool tipShown: ToolTip.toolTip.visible
    readonly property string tipText: ToolTip.toolTip.text
    Item {
        id: holder
        objectName: "holder"
        width: 200; height: 60
        SupportChatButton {}
    }
    Item { id: elsewhere; objectName: "elsewhere"; x: 240; y: 300; width: 200; height: 60 }
}
)");
  file.close();
  // Controls take hover events as on a desktop with a pointer.
  QGuiApplication::styleHints()->setUseHoverEffects(true);
  test::QmlPage page(*container, QUrl::fromLocalFile(wrapper).toString());
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  auto* root = page.find<QQuickItem>("host");
  ASSERT_TRUE(root);
  auto* holder = page.find<QQuickItem>("holder");
  auto* button = page.find<QQuickItem>("supportChatButton");
  auto* viewModel = page.find<SupportChatButtonViewModel>("supportButtonViewModel");
  ASSERT_TRUE(holder && button && viewModel);
  const auto tipShown = [&] { return root->property("tipShown").toBool(); };

  // The first display's hint shows it; hiding the button takes it away while the hint lasts.
  ASSERT_TRUE(test::waitUntil(
      [&] { return prefs()->getBool(SupportChatButtonViewModel::kHintShownKey) == true; }));
  test::drainEvents();
  clock.advance(Millis(2000));
  ASSERT_TRUE(viewModel->hintActive());
  ASSERT_TRUE(test::waitUntil(tipShown));
  EXPECT_EQ(root->property("tipText").toString(), "Support chat");
  holder->setVisible(false);
  EXPECT_TRUE(test::waitUntil([&] { return !tipShown(); })) << "shown for a hidden button";
  holder->setVisible(true);
  clock.advance(Millis(6000));
  ASSERT_FALSE(viewModel->hintActive());
  ASSERT_TRUE(test::waitUntil([&] { return !tipShown(); }));

  // Hovered, it shows; moved from under the pointer (the layout changed), it goes.
  const QPoint centre =
      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
  QTest::mouseMove(page.window(), centre);
  ASSERT_TRUE(test::waitUntil(tipShown));
  button->setParentItem(page.find<QQuickItem>("elsewhere"));
  EXPECT_TRUE(test::waitUntil([&] { return !tipShown(); }))
      << "still shown after the button moved away from the pointer";

  // Focused by the keyboard, it shows; destroyed meanwhile, it goes.
  button->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test::waitUntil(tipShown));
  button->deleteLater();
  EXPECT_TRUE(test::waitUntil([&] { return !tipShown(); })) << "outlived its button";
  page.close();
}

TEST_F(Support, PageResetsOnA404OncePer30sAndTheNextMessageStartsAfresh) {
  const auto opened = openPage(800);
  auto* const vm = opened.second;
  ASSERT_TRUE(vm);
  test::QmlPage& page = *opened.first;
  const auto chat = [&] { return chatOf(page); };
  ASSERT_TRUE(test::waitUntil([&] { return chat() && chat()->clientReady(); }));
  chat()->sendText(QStringLiteral("hello"));
  ASSERT_TRUE(test::waitUntil([&] { return chat()->model().rowCount() == 2; }));
  EXPECT_EQ(desk.conversationCount(), 1);

  // The conversation is gone on the server: the send fails with 404 and the chat resets.
  desk.failNext("POST", "/messages", 404);
  // Watched, not compared by address: the new chat may take the old one's memory.
  QPointer<ChatwootChatViewModel> old = chat();
  old->sendText(QStringLiteral("anyone?"));
  ASSERT_TRUE(test::waitUntil([&] { return vm->resetCount() == 1 && vm->chatShown(); }))
      << logLines.join(QLatin1Char(10)).toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return !old && chat() && chat()->clientReady(); }));
  EXPECT_EQ(chat()->model().rowCount(), 0);
  auto* context = qobject_cast<ViewContext*>(vm->context());
  ASSERT_TRUE(context);
  ASSERT_EQ(context->toasts().toasts().size(), 1);
  EXPECT_EQ(context->toasts().toasts()[0].message,
            "The conversation was closed. Please send your message again");
  EXPECT_EQ(context->toasts().toasts()[0].kind, ToastKind::success);
  EXPECT_EQ(context->toasts().toasts()[0].duration, Millis(3000));
  // The toast stays above the message input.
  QQuickItem* toast = nullptr;
  QQuickItem* input = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    toast = test::shownItem(page.window(), "toast");
    input = test::shownItem(page.window(), "inputArea");
    return toast && input && toast->height() > 0 && input->height() > 0;
  }));
  EXPECT_TRUE(test::waitUntil([&] {
    return toast->mapToScene(QPointF(0, toast->height())).y() <=
           input->mapToScene(QPointF(0, 0)).y();
  })) << toast->mapToScene(QPointF(0, toast->height())).y()
      << " " << input->mapToScene(QPointF(0, 0)).y();
  EXPECT_EQ(logLines
                .filter(QStringLiteral(
                    "Support chat error [ChatwootClientExceptionType.SEND_MESSAGE_FAILED]: "))
                .size(),
            1);

  // The next message creates a new contact and conversation.
  chat()->sendText(QStringLiteral("again"));
  ASSERT_TRUE(test::waitUntil([&] { return chat()->model().rowCount() == 2; }));
  EXPECT_EQ(desk.conversationCount(), 2);

  // A second 404 within 30 s is only logged.
  vm->handleChatError(QStringLiteral("ChatwootClientExceptionType.GET_MESSAGES_FAILED"),
                      QStringLiteral("HTTP 404"));
  EXPECT_TRUE(test::waitUntil(
      [&] { return logLines.filter(QStringLiteral("Support chat error [")).size() == 2; }));
  test::drainEvents();
  EXPECT_EQ(vm->resetCount(), 1);

  // Signing in switches to the user's own chat.
  const QString anonymous = vm->chatIdentity();
  user->signIn(QStringLiteral("u1"));
  EXPECT_NE(vm->chatIdentity(), anonymous);
  EXPECT_EQ(vm->user().value("identifier"), "u1");
  EXPECT_EQ(vm->user().value("email"), "ann@example.test");
  ASSERT_TRUE(test::waitUntil([&] { return chat() && chat()->ownAuthor().id == "u1"; }));

  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

// With the help desk down the chat says that support is unavailable, with the e-mail address;
// a failure the desk answered itself (a 404, handled by the reset) does not.
TEST_F(Support, ADeskThatCannotBeReachedShowsThatSupportIsUnavailable) {
  const auto opened = openPage(800);
  auto* const vm = opened.second;
  ASSERT_TRUE(vm);
  auto* context = qobject_cast<ViewContext*>(vm->context());
  ASSERT_TRUE(context);
  const auto toasts = [&] {
    QStringList out;
    for (const auto& toast : context->toasts().toasts()) out << toast.message;
    return out;
  };
  const QString unavailable = buildTranslations(AppLocale::en)->support().unavailable();
  ASSERT_TRUE(unavailable.startsWith("Support chat is temporarily unavailable.\nEmail us: "));
  ASSERT_FALSE(unavailable.endsWith(": "));  // the address follows

  vm->handleChatError(QStringLiteral("ChatwootClientExceptionType.GET_MESSAGES_FAILED"),
                      QStringLiteral("HTTP 422 Unprocessable Entity"));
  test::drainEvents();
  EXPECT_TRUE(toasts().isEmpty());

  desk.goDown();
  test::QmlPage& page = *opened.first;
  ASSERT_TRUE(test::waitUntil([&] { return chatOf(page) != nullptr; }));
  chatOf(page)->sendText(QStringLiteral("is anybody there?"));
  ASSERT_TRUE(test::waitUntil([&] { return toasts().contains(unavailable); }))
      << logLines.join(QLatin1Char(10)).toStdString();
  EXPECT_EQ(context->toasts().toasts().back().kind, ToastKind::error);
  desk.comeBack();
  page.close();
}

// Closing the page marks read what its chat showed until then: a reply that arrives while the
// page closes (the chat still receives it) stays unread.
TEST_F(Support, AReplyArrivingWhileThePageClosesStaysUnread) {
  const auto opened = openPage(1000);
  auto* const vm = opened.second;
  ASSERT_TRUE(vm);
  test::QmlPage& page = *opened.first;
  ChatwootChatViewModel* chat = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    chat = chatOf(page);
    return chat && chat->clientReady();
  }));
  chat->sendText(QStringLiteral("hello"));
  ASSERT_TRUE(test::waitUntil([&] { return chat->model().rowCount() == 2; }));
  const qint64 firstReply = chat->newestServerId();
  EXPECT_GT(firstReply, 0);
  EXPECT_EQ(vm->shownUpTo(), firstReply);

  chat->sendText(QStringLiteral("bye"));
  ASSERT_TRUE(test::waitUntil([&] { return vm->shownUpTo() > firstReply; }));
  const qint64 bye = vm->shownUpTo();
  vm->close();
  ASSERT_TRUE(test::waitUntil([&] { return chat->model().rowCount() == 4; }));
  EXPECT_GT(chat->newestServerId(), bye);
  page.close();

  const auto prefs = [&] { return *chatContainer->read(sharedPreferencesProvider).valueOrNull(); };
  SupportUnreadNotifier& counter = chatContainer->notifier(supportUnreadProvider);
  EXPECT_TRUE(test::waitUntil([&] {
    return prefs()->getInt(SupportUnreadNotifier::kLastSeenKey) == bye &&
           chatContainer->read(supportUnreadProvider) == 1;
  })) << prefs()->getInt(SupportUnreadNotifier::kLastSeenKey).value_or(-1)
      << " " << chatContainer->read(supportUnreadProvider);
  // The next poll agrees.
  run(counter.refresh());
  EXPECT_EQ(chatContainer->read(supportUnreadProvider), 1);
}

}  // namespace
}  // namespace velmorin
