#include "core/router/presentation/email_verified_link_view_model.h"

#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "core/auth/current_user.h"

#include <QPointer>
#include <QTimer>

namespace velmorin {

void EmailVerifiedLinkViewModel::bind() {
  QTimer::singleShot(0, this, [this] {
    container().invalidate(currentUserProvider);
    ProfileRoute().go(*read(routerProvider));
  });
}

}  // namespace velmorin
