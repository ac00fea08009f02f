#pragma once

#include "supportdesk/data/local/entity/chatwoot_entities.h"
#include "supportdesk/data/remote/chatwoot_client_exception.h"

#include <QList>
#include <QString>

#include <functional>

namespace velmorin::supportdesk {

/// What a help-desk client reports to its screen. Every callback is optional.
struct ChatwootCallbacks {
  using Event = std::function<void()>;
  using OnMessage = std::function<void(const ChatwootMessage&)>;
  using OnEchoedMessage = std::function<void(const ChatwootMessage&, const QString& echoId)>;
  using OnMessages = std::function<void(const QList<ChatwootMessage>&)>;

  Event onWelcome;
  Event onPing;
  /// A subscription was confirmed (after the first presence frame went out).
  Event onSubscriptionConfirmed;
  Event onTypingStarted;
  /// Not fired by this client.
  Event onAgentOnline;
  /// Not fired by this client.
  Event onAgentOffline;
  Event onTypingStopped;
  /// A pushed message of the agent.
  OnMessage onMessageReceived;
  OnMessage onMessageUpdated;
  /// A send returned the created message.
  OnEchoedMessage onMessageDelivered;
  /// The push channel echoed the user's own message.
  OnEchoedMessage onMessageSent;
  /// The stored messages (newest first; only when there are some).
  OnMessages onStoredMessagesLoaded;
  /// The server's messages, or an empty list when no conversation is stored.
  OnMessages onMessagesLoaded;
  /// The stored conversation was resolved on the server.
  Event onConversationResolved;
  /// A failed initialisation, load or send; a failed send carries its echo id as `data`.
  std::function<void(const ChatwootClientException&)> onError;
};

}  // namespace velmorin::supportdesk
