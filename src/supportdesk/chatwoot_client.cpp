#include "supportdesk/chatwoot_client.h"

#include "core/async/fire_and_forget.h"
#include "supportdesk/di/modules.h"
#include "supportdesk/help_desk_server.h"
#include "supportdesk/repository_parameters.h"

namespace velmorin::supportdesk {

std::map<QString, std::shared_ptr<ProviderContainer>>& ChatwootClient::providerContainerMap() {
  static std::map<QString, std::shared_ptr<ProviderContainer>> map;
  return map;
}

namespace {

ProviderContainer& containerFor(const QString& key, Clock& clock) {
  auto& map = ChatwootClient::providerContainerMap();
  auto& slot = map[key];
  if (!slot)
    slot = std::make_shared<ProviderContainer>(
        std::vector<Override>{clockProvider.overrideWithValue(&clock)});
  return *slot;
}

// Disposes the container of `key` (every object of its graph that nothing else holds goes).
void releaseContainer(const QString& key) { ChatwootClient::providerContainerMap().erase(key); }

}  // namespace

QCoro::Task<std::shared_ptr<ChatwootClient>> ChatwootClient::create(
    QString baseUrl, QString inboxIdentifier, std::optional<ChatwootUser> user,
    ChatwootCallbacks callbacks, Clock& clock) {
  LocalStorage::openDB();
  const std::optional<QString> userIdentifier = user ? user->identifier : std::nullopt;
  ChatwootParameters parameters{true, baseUrl,
                                getClientInstanceKey(userIdentifier, baseUrl, inboxIdentifier),
                                inboxIdentifier, userIdentifier};
  auto client = std::make_shared<ChatwootClient>(std::move(parameters), std::move(callbacks),
                                                 std::move(user), clock);
  client->init();
  co_return client;
}

ChatwootClient::ChatwootClient(ChatwootParameters parameters, ChatwootCallbacks callbacks,
                               std::optional<ChatwootUser> user, Clock& clock)
    : parameters_(std::move(parameters)), callbacks_(std::move(callbacks)), user_(std::move(user)) {
  ProviderContainer& container = containerFor(parameters_.clientInstanceKey, clock);
  repository_ =
      container.read(chatwootRepositoryProvider(RepositoryParameters(parameters_, callbacks_)));
}

ChatwootClient::~ChatwootClient() = default;

void ChatwootClient::init() { fireAndForget(repository_->initialize(user_)); }

QCoro::Task<> ChatwootClient::loadMessages() {
  auto repository = repository_;
  repository->getPersistedMessages();
  co_await repository->getMessages();
}

QCoro::Task<> ChatwootClient::sendMessage(QString content, QString echoId) {
  return repository_->sendMessage(ChatwootNewMessageRequest{std::move(content), std::move(echoId)});
}

QCoro::Task<> ChatwootClient::sendMessageWithAttachments(QString echoId, QStringList filePaths) {
  return repository_->sendMessageWithAttachments(
      ChatwootNewMessageRequest{QString(), std::move(echoId)}, std::move(filePaths));
}

void ChatwootClient::dispose() {
  if (disposed_) return;
  disposed_ = true;
  repository_->dispose();
  releaseContainer(parameters_.clientInstanceKey);
}

QString ChatwootClient::getClientInstanceKey(const std::optional<QString>& userIdentifier,
                                             const QString& baseUrl,
                                             const QString& inboxIdentifier) {
  return baseUrl + QStringLiteral("|||") + userIdentifier.value_or(QStringLiteral("null")) +
         QStringLiteral("|||") + inboxIdentifier;
}

QString ChatwootClient::getClientInstanceKey(const std::optional<QString>& userIdentifier) {
  const HelpDeskServer server = HelpDeskServer::configured();
  return getClientInstanceKey(userIdentifier, server.baseUrl, server.inboxIdentifier);
}

QCoro::Task<> ChatwootClient::clearAllData() {
  const QString key = QStringLiteral("all");
  ProviderContainer& container = containerFor(key, Clock::system());
  std::shared_ptr<LocalStorage> storage =
      container.read(localStorageProvider(ChatwootParameters{true, {}, {}, {}, std::nullopt}));
  std::exception_ptr failure;
  try {
    LocalStorage::openDB();
    try {
      storage->clearAll();
    } catch (const BoxStoreError&) {
      // A store that cannot even be cleared is kept aside; the new one is empty.
      ChatBoxStore::shared().startAfresh();
      LocalStorage::openDB();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  storage->dispose();
  storage.reset();
  releaseContainer(key);
  if (failure) std::rethrow_exception(failure);
  co_return;
}

QCoro::Task<std::optional<PersistedConversationInfo>> ChatwootClient::getPersistedConversationInfo(
    std::optional<QString> userIdentifier, QString baseUrl, QString inboxIdentifier) {
  LocalStorage::openDB();
  const QString key = getClientInstanceKey(userIdentifier, baseUrl, inboxIdentifier);
  PersistedChatwootContactDao contacts(ChatBoxStore::shared(), key);
  PersistedChatwootConversationDao conversations(ChatBoxStore::shared(), key);
  const std::optional<ChatwootContact> contact = contacts.getContact();
  const std::optional<ChatwootConversation> conversation = conversations.getConversation();
  if (!contact || !contact->sourceId || !conversation) co_return std::nullopt;
  co_return PersistedConversationInfo{*contact->sourceId, conversation->id};
}

QCoro::Task<std::optional<PersistedConversationInfo>> ChatwootClient::getPersistedConversationInfo(
    std::optional<QString> userIdentifier) {
  const HelpDeskServer server = HelpDeskServer::configured();
  return getPersistedConversationInfo(std::move(userIdentifier), server.baseUrl,
                                      server.inboxIdentifier);
}

}  // namespace velmorin::supportdesk
