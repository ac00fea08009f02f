#pragma once

#include "core/async/clock.h"
#include "supportdesk/data/local/local_storage.h"
#include "supportdesk/data/remote/service/chatwoot_client_auth_service.h"
#include "supportdesk/data/remote/service/chatwoot_http_client.h"

#include <QCoroTask>

#include <memory>

namespace velmorin::supportdesk {

/// Path placeholders of the service's calls, filled in by the interceptor.
inline constexpr char kInboxPlaceholder[] = "{INBOX_IDENTIFIER}";
inline constexpr char kContactPlaceholder[] = "{CONTACT_IDENTIFIER}";
inline constexpr char kConversationPlaceholder[] = "{CONVERSATION_IDENTIFIER}";

/// Prepares every request of the help-desk service, one at a time in arrival order: creates the
/// contact and the conversation when a message is sent without them (and stores them), refuses
/// reads without them, and fills in the path placeholders (ids percent-encoded). Waiting for the
/// turn is bounded by 60 s, so one hung preparation cannot block every later request.
class ChatwootClientApiInterceptor {
 public:
  static constexpr Millis kLockTimeout{60000};

  ChatwootClientApiInterceptor(QString inboxIdentifier, LocalStorage storage,
                               std::shared_ptr<ChatwootClientAuthService> auth,
                               Clock& clock = Clock::system());

  /// Throws ChatwootClientException (or the store's or the lock's failure) to reject the request.
  QCoro::Task<ChatwootHttpRequest> onRequest(ChatwootHttpRequest request);

  struct State;

 private:
  std::shared_ptr<State> s_;
};

}  // namespace velmorin::supportdesk
