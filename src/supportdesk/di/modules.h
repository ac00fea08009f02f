#pragma once

// The object graph of one help-desk client instance. Every provider lives in the instance's own
// container (ChatwootClient::providerContainerMap), keyed by its parameters, so one instance holds
// one of each and one repository per client.

#include "core/state/clock_provider.h"
#include "core/state/provider.h"
#include "supportdesk/chatwoot_parameters.h"
#include "supportdesk/data/chatwoot_repository.h"
#include "supportdesk/data/local/local_storage.h"
#include "supportdesk/data/remote/service/chatwoot_client_service.h"
#include "supportdesk/repository_parameters.h"

#include <memory>

namespace velmorin::supportdesk {

/// The four stores of the instance: over the open boxes of the chat store when persistence is
/// on, else in memory.
inline const auto localStorageProvider =
    Provider<std::shared_ptr<LocalStorage>>::family<ChatwootParameters>(
        "localStorageProvider", [](Ref&, const ChatwootParameters& p) {
          return std::make_shared<LocalStorage>(
              LocalStorage::forInstance(p.clientInstanceKey, p.isPersistenceEnabled));
        });

/// The public client API and the push channel; it makes its own HTTP clients, the request
/// interceptor and the contact service. The channel closes with the container.
inline const auto chatwootClientServiceProvider =
    Provider<std::shared_ptr<ChatwootClientService>>::family<ChatwootParameters>(
        "chatwootClientServiceProvider", [](Ref& ref, const ChatwootParameters& p) {
          auto service = std::make_shared<ChatwootClientService>(p.baseUrl, p.inboxIdentifier,
                                                                 *ref.read(localStorageProvider(p)),
                                                                 *ref.read(clockProvider));
          ref.onDispose([service] { service->closeWebSocket(); });
          return service;
        });

inline const auto chatwootRepositoryProvider =
    Provider<std::shared_ptr<ChatwootRepositoryImpl>>::family<RepositoryParameters>(
        "chatwootRepositoryProvider", [](Ref& ref, const RepositoryParameters& p) {
          return std::make_shared<ChatwootRepositoryImpl>(
              ref.read(chatwootClientServiceProvider(p.params)),
              *ref.read(localStorageProvider(p.params)), p.callbacks, *ref.read(clockProvider));
        });

}  // namespace velmorin::supportdesk
