#include "core/router/presentation/email_verified_link_view_model.h"

#include "core/auth/current_user.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "core/state/clock_provider.h"

#include <QTimer>

namespace velmorin {

void EmailVerifiedLinkViewModel::bind() {
  QTimer::singleShot(0, this, [this] {
    container().invalidate(currentUserProvider);
    if (delay_ <= 0)
      openProfile();
    else
      timer_ = read(clockProvider)->singleShot(Millis(delay_), [this] { openProfile(); });
  });
}

void EmailVerifiedLinkViewModel::openProfile() { ProfileRoute().go(*read(routerProvider)); }

}  // namespace velmorin
