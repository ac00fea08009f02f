#include "supportdesk/data/remote/service/chatwoot_client_auth_service.h"

#include "supportdesk/data/remote/service/chatwoot_call.h"

#include <QUrl>

namespace velmorin::supportdesk {

QString pathSegment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

ChatwootClientAuthService::ChatwootClientAuthService(QString baseUrl, Clock& clock)
    : http_(std::move(baseUrl), clock) {}

QCoro::Task<ChatwootContact> ChatwootClientAuthService::createNewContact(
    QString inboxIdentifier, std::optional<ChatwootUser> user) {
  ChatwootHttpRequest request{"POST", QStringLiteral("/public/api/v1/inboxes/") +
                                          pathSegment(inboxIdentifier) +
                                          QStringLiteral("/contacts")};
  if (user) {
    request.contentType = "application/json";
    request.body = user->toJson();
  }
  co_return co_await chatwootCall(
      http_, std::move(request), ChatwootClientExceptionType::CREATE_CONTACT_FAILED,
      [](const QByteArray& body) {
        return ChatwootContact::fromJson(chatwoot_json::parseObject(body));
      });
}

QCoro::Task<ChatwootConversation> ChatwootClientAuthService::createNewConversation(
    QString inboxIdentifier, QString contactSourceId) {
  ChatwootHttpRequest request{
      "POST", QStringLiteral("/public/api/v1/inboxes/") + pathSegment(inboxIdentifier) +
                  QStringLiteral("/contacts/") + pathSegment(contactSourceId) +
                  QStringLiteral("/conversations")};
  co_return co_await chatwootCall(
      http_, std::move(request), ChatwootClientExceptionType::CREATE_CONVERSATION_FAILED,
      [](const QByteArray& body) {
        return ChatwootConversation::fromJson(chatwoot_json::parseObject(body));
      });
}

}  // namespace velmorin::supportdesk
