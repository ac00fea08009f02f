#include "core/widget/presentation/overlay_context.h"

#include "core/notification/in_app_notification_controller.h"
#include "core/state/presentation/view_model.h"
#include "core/state/provider_container.h"
#include "core/widget/notice_toast.h"

namespace velmorin {

OverlayContext::OverlayContext(QObject* parent) : ViewContext(Clock::system(), parent) {}

OverlayContext::~OverlayContext() { rootScaffoldKey().detach(this); }

void OverlayContext::setShell(bool shell) {
  if (shell_ == shell) return;
  shell_ = shell;
  if (shell) {
    rootScaffoldKey().attach(this);
  } else {
    rootScaffoldKey().detach(this);
  }
  followShell();
  Q_EMIT shellChanged();
}

void OverlayContext::componentComplete() {
  complete_ = true;
  followShell();
}

void OverlayContext::followShell() {
  if (!shell_) {
    noticeWatch_.cancel();
    return;
  }
  if (!complete_ || noticeWatch_.isActive()) return;
  ProviderContainer* container = providerContainerOf(this);
  if (!container) return;
  noticeWatch_ =
      container->read(inAppNotificationControllerProvider)->watch([this](const Notice& notice) {
        showNotice(*this, notice);
        return true;
      });
}

ShellScaffold::ShellScaffold(QObject* parent) : QObject(parent) {
  connect(&rootScaffoldKey(), &ScaffoldKey::currentContextChanged, this, &ShellScaffold::follow);
  follow();
}

void ShellScaffold::follow() {
  disconnect(drawerConnection_);
  if (ViewContext* c = rootScaffoldKey().currentContext()) {
    drawerConnection_ = connect(c, &ViewContext::hasDrawerChanged, this, &ShellScaffold::changed);
  }
  Q_EMIT changed();
}

QObject* ShellScaffold::context() const { return rootScaffoldKey().currentContext(); }

bool ShellScaffold::hasDrawer() const {
  const ViewContext* c = rootScaffoldKey().currentContext();
  return c && c->hasDrawer();
}

void ShellScaffold::openDrawer() {
  if (ViewContext* c = rootScaffoldKey().currentContext()) c->openDrawer();
}

}  // namespace velmorin
