#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace velmorin::supportdesk {

/// What identifies one help-desk client instance and its stores.
struct ChatwootParameters {
  /// true: the stores live in the chat store; false: in memory.
  bool isPersistenceEnabled = true;
  QString baseUrl;
  QString clientInstanceKey;
  /// Public identifier of the help desk's website inbox (part of every API path).
  QString inboxIdentifier;
  std::optional<QString> userIdentifier;

  friend bool operator==(const ChatwootParameters&, const ChatwootParameters&) = default;
};

inline size_t qHash(const ChatwootParameters& p, size_t seed = 0) {
  return qHashMulti(seed, p.isPersistenceEnabled, p.baseUrl, p.clientInstanceKey, p.inboxIdentifier,
                    p.userIdentifier.value_or(QString()));
}

}  // namespace velmorin::supportdesk
