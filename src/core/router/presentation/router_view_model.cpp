#include "core/router/presentation/router_view_model.h"

#include "core/localization/locale_preferences.h"
#include "core/router/root_navigator_key.h"
#include "core/router/router_pages.h"
#include "core/router/router_provider.h"

namespace velmorin {

namespace {
RouterPage pageOf(const ShownPage& p, const Translations& t) {
  RouterPage page{.key = int(p.key),
                  .url = p.url,
                  .name = p.name,
                  .kind = pageKindName(p.kind),
                  .properties = p.properties};
  if (p.url == placeholderPageUrl)
    page.properties.insert(QStringLiteral("title"), placeholderTitle(t, p.name));
  return page;
}
}  // namespace

RouterViewModel::~RouterViewModel() {
  if (root_) rootNavigatorKey.detach(root_);
}

void RouterViewModel::bind() {
  watch(routerProvider, [this](const std::shared_ptr<Router>& router) {
    if (router_) disconnect(router_.get(), nullptr, this, nullptr);
    router_ = router;
    connect(router_.get(), &Router::changed, this, &RouterViewModel::update);
    update();
  });
  watch(translationsProvider, [this](const auto&) {
    if (router_) update();
  });
}

void RouterViewModel::update() {
  const RouterPages pages = routerPages(*router_);
  const std::shared_ptr<const Translations> t = read(translationsProvider);
  location_ = router_->location();
  shellShown_ = pages.shellShown;
  base_ = pageOf(pages.base, *t);
  overlays_.clear();
  for (const auto& p : pages.overlays) overlays_.append(QVariant::fromValue(pageOf(p, *t)));
  baseKeys_.clear();
  for (const auto& e : router_->stack())
    if (e.placement() == RoutePlacement::Shell) baseKeys_.append(int(e.key));
  Q_EMIT pagesChanged();
}

void RouterViewModel::go(const QString& location) {
  if (router_) router_->go(location);
}

void RouterViewModel::dismiss(int key) {
  if (router_ && router_->canPop() && router_->stack().back().key == quint64(key)) router_->pop();
}

void RouterViewModel::attachRoot(QObject* host) {
  root_ = host;
  rootNavigatorKey.attach(host);
}

}  // namespace velmorin
