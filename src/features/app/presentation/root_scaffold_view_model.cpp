#include "features/app/presentation/root_scaffold_view_model.h"

#include "core/auth/auth_notice.h"
#include "core/auth/current_user.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/router/router_provider.h"
#include "core/widget/view_context.h"
#include "features/app/presentation/directional_focus.h"
#include "features/app/root_scaffold.h"
#include "features/shortcut/notifier/deep_link_listener.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <array>

namespace velmorin {
namespace {

QQuickItem* activeFocus(QQuickItem* anyItem) {
  return anyItem && anyItem->window() ? anyItem->window()->activeFocusItem() : nullptr;
}

}  // namespace

RootScaffoldViewModel::RootScaffoldViewModel(QObject* parent) : ViewModel(parent) {}
RootScaffoldViewModel::~RootScaffoldViewModel() = default;

void RootScaffoldViewModel::bind() {
  // The link listener stays alive while the shell shows, and follows the held links on the
  // router the shell shows.
  notifier(applicationViewUpProvider).markUp();
  watch(deepLinkListenerProvider, [](const auto&) {});
  watch(routerProvider, [this](const std::shared_ptr<Router>& router) {
    if (router_) disconnect(router_.get(), nullptr, this, nullptr);
    router_ = router;
    connect(router_.get(), &Router::changed, this, &RootScaffoldViewModel::refresh);
    refresh();
  });
  watch(translationsProvider, [this](const auto&) { refresh(); });
  watch(currentUserProvider, [this](const auto&) { refresh(); });
  watch(authNoticeProvider, [this](AuthNoticeType) { refresh(); });
}

void RootScaffoldViewModel::refresh() {
  if (!router_) return;  // the first watches run before the router is known
  const bool signedIn = isSignedIn(read(currentUserProvider));
  const std::shared_ptr<const Translations> t = read(translationsProvider);
  sessionExpired_ = !signedIn && read(authNoticeProvider) == AuthNoticeType::sessionExpired;
  selectedIndex_ = getCurrentIndex(router_->location());
  static const std::array<const char*, kShellDestinationCount> icons{
      "nav_home", nullptr, "nav_settings", "nav_logs", "info"};
  destinations_.clear();
  for (int i = 0; i < kShellDestinationCount; ++i) {
    const bool account = i == int(ShellDestination::account);
    destinations_.append(QVariantMap{
        {QStringLiteral("label"), destinationLabel(*t, i, signedIn)},
        {QStringLiteral("icon"),
         QLatin1String(account ? (signedIn ? "nav_profile" : "nav_login") : icons[i])},
        {QStringLiteral("dot"), account && sessionExpired_},
    });
  }
  Q_EMIT destinationsChanged();
}

void RootScaffoldViewModel::setWindowWidth(double width) {
  if (windowWidth_ == width) return;
  windowWidth_ = width;
  Q_EMIT layoutChanged();
}

QString RootScaffoldViewModel::layout() const {
  switch (RootScaffold::layoutFor(windowWidth_)) {
    case ShellLayout::drawer:
      return QStringLiteral("drawer");
    case ShellLayout::collapsedRail:
      return QStringLiteral("collapsedRail");
    case ShellLayout::extendedRail:
      return QStringLiteral("extendedRail");
  }
  return {};
}

double RootScaffoldViewModel::drawerWidth() const {
  return RootScaffold::drawerWidth(windowWidth_);
}

double RootScaffoldViewModel::railWidth() const {
  switch (RootScaffold::layoutFor(windowWidth_)) {
    case ShellLayout::drawer:
      return 0;
    case ShellLayout::collapsedRail:
      return RootScaffold::kCollapsedRailWidth;
    case ShellLayout::extendedRail:
      return RootScaffold::kExtendedRailWidth;
  }
  return 0;
}

void RootScaffoldViewModel::setDrawerOpen(bool open) {
  if (drawerOpen_ == open) return;
  drawerOpen_ = open;
  Q_EMIT drawerOpenChanged();
}

void RootScaffoldViewModel::select(int index) {
  if (index < 0 || index >= kShellDestinationCount || !isBound()) return;
  if (drawerOpen_) Q_EMIT closeDrawerRequested();
  switchTab(index, container());
}

void RootScaffoldViewModel::moveLeft(QQuickItem* rail, QQuickItem* body) {
  QQuickItem* from = activeFocus(body);
  QQuickItem* scope = rail && from && rail->isAncestorOf(from) ? rail : body;
  if (focusInDirection(scope, from, FocusDirection::left)) return;
  if (RootScaffold::canShowDrawer(windowWidth_)) {
    if (ViewContext* shell = RootScaffold::stateKey().currentContext()) shell->openDrawer();
    return;
  }
  focusInto(rail, QStringLiteral("railDestination_%1").arg(selectedIndex_).toLatin1().constData());
}

void RootScaffoldViewModel::moveRight(QQuickItem* rail, QQuickItem* body) {
  QQuickItem* from = activeFocus(body);
  if (rail && from && rail->isAncestorOf(from)) {
    // A body without controls takes the focus itself, so that the keys stay with the shell.
    if (!focusInto(body) && body) body->forceActiveFocus(Qt::TabFocusReason);
    return;
  }
  focusInDirection(body, from, FocusDirection::right);
}

}  // namespace velmorin
