#pragma once

#include <QByteArray>

#include <optional>
#include <stdexcept>

namespace velmorin {

/// What the help desk's message list says about the replies the user has not seen.
struct UnreadMessages {
  /// The largest message id in the list (0 for none).
  qint64 highestId = 0;
  /// Agent replies (message_type 1) with an id above the last one seen.
  int unread = 0;
  friend bool operator==(const UnreadMessages&, const UnreadMessages&) = default;
};

/// The body of the message list is not a JSON array.
class UnreadMessagesFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads a conversation's message list: elements that are not objects are skipped, a missing or
/// null "id" counts as 0, and only a whole number 1 as "message_type" is an agent reply.
/// Throws UnreadMessagesFormatError when the body is not a JSON array.
UnreadMessages readUnreadMessages(const QByteArray& body, qint64 lastSeenId);

}  // namespace velmorin
