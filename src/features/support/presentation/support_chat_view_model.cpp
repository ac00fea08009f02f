#include "features/support/presentation/support_chat_view_model.h"

#include "core/router/router_provider.h"
#include "features/support/notifier/support_chat_opener.h"

namespace velmorin {

void SupportChatViewModel::open() {
  if (isBound()) read(supportChatOpenerProvider)();
}

void SupportChatViewModel::close() {
  if (isBound()) read(routerProvider)->pop();
}

}  // namespace velmorin
