#include "core/state/provider_container.h"

#include "core/async/thread_check.h"
#include "core/state/clock_provider.h"

#include <QObject>

#include <algorithm>

namespace velmorin {

namespace state_detail {

namespace {

void runAll(std::vector<std::function<void()>> callbacks) {
  for (auto& fn : callbacks) fn();
}

/// Runs callbacks registered for an event and keeps them for the next time it happens.
void runEach(const std::vector<std::function<void()>>& callbacks) {
  auto copy = callbacks;  // a callback may register more
  for (auto& fn : copy) fn();
}

}  // namespace

ElementBase::ElementBase(ProviderContainer& container, ProviderId id, QString name,
                         Lifetime lifetime)
    : container_(container), id_(std::move(id)), name_(std::move(name)), lifetime_(lifetime) {}

ElementBase::~ElementBase() = default;

bool ElementBase::canBeDisposed() const {
  return lifetime_ == Lifetime::AutoDispose && !disposed_ && listeners_.empty() &&
         (!scope_ || scope_->keepAliveLinks == 0);
}

void ElementBase::mount() { runBuild(); }

void ElementBase::ensureFresh() {
  VELMORIN_ASSERT_UI_THREAD();
  if (disposed_) throw ProviderError(name_ + QStringLiteral(" was used after it was disposed"));
  if (building_) {
    if (!hasState())
      throw ProviderError(name_ + QStringLiteral(" depends on itself (a dependency cycle)"));
    return;
  }
  if (dirty_) runBuild();
}

void ElementBase::invalidate() {
  VELMORIN_ASSERT_UI_THREAD();
  if (disposed_) return;
  dirty_ = true;
  if (building_) return;
  if (!listeners_.empty())
    runBuild();
  else if (canBeDisposed())
    container_.scheduleDisposeCheck(*this);
}

void ElementBase::runBuild() {
  auto previous = std::move(scope_);
  oldDeps_ = std::move(deps_);
  deps_.clear();
  if (previous) endScope(*previous);
  scope_ = std::make_shared<BuildScope>();
  scope_->element = this;
  dirty_ = false;
  building_ = true;
  build(Ref(scope_));
  building_ = false;
  // Dependencies the new build did not watch again are dropped only now, so that a provider
  // watched by both builds never sees its listener count touch zero in between.
  auto stale = std::move(oldDeps_);
  oldDeps_.clear();
  for (auto& [source, node] : stale)
    if (node->source) node->source->removeListener(node);
  if (canBeDisposed()) container_.scheduleDisposeCheck(*this);
}

void ElementBase::endScope(BuildScope& scope) {
  scope.element = nullptr;
  scope.keepAliveLinks = 0;
  scope.onCancel.clear();
  scope.onResume.clear();
  auto listens = std::move(scope.listens);
  listens.clear();
  runAll(std::move(scope.onDispose));
}

void ElementBase::dispose() {
  VELMORIN_ASSERT_UI_THREAD();
  if (disposed_) return;
  disposed_ = true;
  if (scope_) endScope(*scope_);
  auto deps = std::move(deps_);
  deps_.clear();
  for (auto& [source, node] : deps)
    if (node->source) node->source->removeListener(node);
  for (auto& node : listeners_) node->source = nullptr;
  listeners_.clear();
  disposed();
}

std::shared_ptr<ListenerNode> ElementBase::addListener(
    std::function<void(const void*, const void*)> fn) {
  VELMORIN_ASSERT_UI_THREAD();
  auto node = std::make_shared<ListenerNode>();
  node->source = this;
  node->onChange = std::move(fn);
  listeners_.push_back(node);
  if (listeners_.size() == 1 && cancelled_) {
    cancelled_ = false;
    if (scope_) runEach(scope_->onResume);
  }
  return node;
}

void ElementBase::removeListener(const std::shared_ptr<ListenerNode>& node) {
  VELMORIN_ASSERT_UI_THREAD();
  node->source = nullptr;
  if (std::erase(listeners_, node) == 0 || !listeners_.empty()) return;
  if (container_.isTearingDown()) return;
  cancelled_ = true;
  if (scope_) runEach(scope_->onCancel);
  if (canBeDisposed()) container_.scheduleDisposeCheck(*this);
}

void ElementBase::watch(ElementBase& source, bool futureOnly) {
  if (auto it = deps_.find(&source); it != deps_.end()) {
    it->second->futureOnly = it->second->futureOnly && futureOnly;
    return;
  }
  std::shared_ptr<ListenerNode> node;
  if (auto it = oldDeps_.find(&source); it != oldDeps_.end() && it->second->source) {
    node = std::move(it->second);
    oldDeps_.erase(it);
  } else {
    node = source.addListener(nullptr);
    node->dependent = this;
  }
  node->futureOnly = futureOnly;
  deps_.emplace(&source, std::move(node));
}

Ref ElementBase::currentRef() const { return Ref(scope_); }

void ElementBase::dependencyChanged() { dirty_ = true; }

void ElementBase::notifyListeners(const void* prev, const void* next) {
  VELMORIN_ASSERT_UI_THREAD();
  auto snapshot = listeners_;  // callbacks may add or remove listeners
  const bool completing = isCompletingBuild();
  // Dependents first, so that a listener reading one of them gets it rebuilt.
  std::vector<std::shared_ptr<ListenerNode>> dependents;
  for (auto& node : snapshot) {
    if (!node->dependent || (node->futureOnly && completing)) continue;
    node->dependent->dependencyChanged();
    dependents.push_back(node);
  }
  for (auto& node : snapshot)
    if (node->source && !node->dependent) node->onChange(prev, next);
  for (auto& node : dependents) {
    ElementBase* d = node->dependent;
    if (node->source && d->dirty_ && !d->building_ && !d->disposed_ && !d->listeners_.empty())
      d->runBuild();
  }
}

}  // namespace state_detail

using state_detail::ElementBase;

// ---- KeepAliveLink, Ref ----

void KeepAliveLink::close() {
  auto scope = std::exchange(scope_, {}).lock();
  if (!scope || !scope->element) return;
  if (--scope->keepAliveLinks == 0 && scope->element->canBeDisposed())
    scope->element->container().scheduleDisposeCheck(*scope->element);
}

ElementBase& Ref::element() const {
  if (!scope_ || !scope_->element)
    throw ProviderError(
        QStringLiteral("A Ref was used after its provider was rebuilt or disposed"));
  return *scope_->element;
}

ProviderContainer& Ref::container() const { return element().container(); }

void Ref::invalidateSelf() { element().invalidate(); }

void Ref::onDispose(std::function<void()> fn) {
  element();
  scope_->onDispose.push_back(std::move(fn));
}

void Ref::onCancel(std::function<void()> fn) {
  element();
  scope_->onCancel.push_back(std::move(fn));
}

void Ref::onResume(std::function<void()> fn) {
  element();
  scope_->onResume.push_back(std::move(fn));
}

KeepAliveLink Ref::keepAlive() {
  element();
  ++scope_->keepAliveLinks;
  return KeepAliveLink(scope_);
}

void Ref::disposeDelay(Millis delay) {
  Clock* clock = read(clockProvider);
  auto link = std::make_shared<KeepAliveLink>(keepAlive());
  auto timer = std::make_shared<TimerHandle>();
  onCancel([clock, link, timer, delay] {
    *timer = clock->singleShot(delay, [link] { link->close(); });  // replaces a pending timer
  });
  onResume([timer] { timer->cancel(); });
  onDispose([timer] { timer->cancel(); });
}

// ---- ProviderContainer ----

ProviderContainer::ProviderContainer(std::vector<Override> overrides)
    : loopContext_(std::make_unique<QObject>()) {
  VELMORIN_ASSERT_UI_THREAD();
  for (auto& o : overrides) {
    auto id = o.id_;
    overrides_.insert_or_assign(std::move(id), std::move(o));
  }
}

ProviderContainer::~ProviderContainer() {
  VELMORIN_ASSERT_UI_THREAD();
  tearingDown_ = true;
  // Dependents were mounted after what they depend on: dispose in reverse order.
  for (auto it = mountOrder_.rbegin(); it != mountOrder_.rend(); ++it) (*it)->dispose();
  for (auto& [id, element] : elements_) element->dispose();  // mounts that did not finish
  elements_.clear();
}

ElementBase* ProviderContainer::find(const state_detail::ProviderId& id) const {
  auto it = elements_.find(id);
  return it == elements_.end() ? nullptr : it->second.get();
}

ElementBase& ProviderContainer::obtain(const state_detail::ProviderId& id,
                                       const std::function<std::shared_ptr<ElementBase>()>& make) {
  VELMORIN_ASSERT_UI_THREAD();
  if (tearingDown_) throw ProviderError(QStringLiteral("The container is being destroyed"));
  if (auto it = elements_.find(id); it != elements_.end()) {
    it->second->ensureFresh();
    return *it->second;
  }
  auto ov = overrides_.find(id);
  if (ov == overrides_.end()) ov = overrides_.find(state_detail::ProviderId{id.origin, nullptr});
  auto element = ov != overrides_.end() ? ov->second.factory_(*this, id) : make();
  elements_.emplace(id, element);
  element->mount();
  mountOrder_.push_back(element.get());
  return *element;
}

void ProviderContainer::scheduleDisposeCheck(ElementBase& element) {
  if (tearingDown_) return;
  pendingDisposal_.push_back(element.weak_from_this());
  if (flushPosted_) return;
  flushPosted_ = true;
  QMetaObject::invokeMethod(
      loopContext_.get(), [this] { flushDisposals(); }, Qt::QueuedConnection);
}

void ProviderContainer::flushDisposals() {
  VELMORIN_ASSERT_UI_THREAD();
  flushPosted_ = false;
  while (!pendingDisposal_.empty()) {
    auto batch = std::move(pendingDisposal_);
    pendingDisposal_.clear();
    for (auto& weak : batch) {
      auto element = weak.lock();
      if (!element || !element->canBeDisposed()) continue;
      elements_.erase(element->id());
      std::erase(mountOrder_, element.get());
      element->dispose();  // may schedule its dependencies
    }
  }
}

}  // namespace velmorin
