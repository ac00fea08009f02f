#include "supportdesk/data/remote/chatwoot_client_exception.h"

namespace velmorin::supportdesk {

QString toString(ChatwootClientExceptionType type) {
  const char* name = "";
  switch (type) {
    case ChatwootClientExceptionType::CREATE_CLIENT_FAILED:
      name = "CREATE_CLIENT_FAILED";
      break;
    case ChatwootClientExceptionType::SEND_MESSAGE_FAILED:
      name = "SEND_MESSAGE_FAILED";
      break;
    case ChatwootClientExceptionType::CREATE_CONTACT_FAILED:
      name = "CREATE_CONTACT_FAILED";
      break;
    case ChatwootClientExceptionType::CREATE_CONVERSATION_FAILED:
      name = "CREATE_CONVERSATION_FAILED";
      break;
    case ChatwootClientExceptionType::GET_MESSAGES_FAILED:
      name = "GET_MESSAGES_FAILED";
      break;
    case ChatwootClientExceptionType::GET_CONTACT_FAILED:
      name = "GET_CONTACT_FAILED";
      break;
    case ChatwootClientExceptionType::GET_CONVERSATION_FAILED:
      name = "GET_CONVERSATION_FAILED";
      break;
  }
  return QStringLiteral("ChatwootClientExceptionType.") + QLatin1String(name);
}

}  // namespace velmorin::supportdesk
