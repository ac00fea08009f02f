#pragma once

#include "supportdesk/data/local/entity/chatwoot_entities.h"
#include "supportdesk/data/remote/service/chatwoot_http_client.h"

#include <QCoroTask>

namespace velmorin::supportdesk {

/// Creates the contact and the conversation, through a plain HTTP client of its own (no
/// interceptor). Failures: ChatwootClientException (CREATE_CONTACT_FAILED,
/// CREATE_CONVERSATION_FAILED); an answer of the wrong shape: ChatwootTypeError.
class ChatwootClientAuthService {
 public:
  explicit ChatwootClientAuthService(QString baseUrl, Clock& clock = Clock::system());

  /// POST of the user's JSON (no body without a user).
  QCoro::Task<ChatwootContact> createNewContact(QString inboxIdentifier,
                                                std::optional<ChatwootUser> user);
  QCoro::Task<ChatwootConversation> createNewConversation(QString inboxIdentifier,
                                                          QString contactSourceId);

 private:
  ChatwootHttpClient http_;
};

/// `id` as one path segment (percent-encoded: "/" and "?" cannot change the path).
QString pathSegment(const QString& id);

}  // namespace velmorin::supportdesk
