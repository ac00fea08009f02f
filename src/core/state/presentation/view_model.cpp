#include "core/state/presentation/view_model.h"

#include <QQmlEngine>

namespace velmorin {

namespace {
constexpr char kContainerProperty[] = "_velmorinProviderContainer";
}

void installProviderContainer(QQmlEngine& engine, ProviderContainer& container) {
  engine.setProperty(kContainerProperty, QVariant::fromValue(static_cast<void*>(&container)));
}

ProviderContainer* providerContainerOf(const QObject* object) {
  const QQmlEngine* engine = qmlEngine(object);
  if (!engine) return nullptr;
  return static_cast<ProviderContainer*>(engine->property(kContainerProperty).value<void*>());
}

ViewModel::ViewModel(QObject* parent) : QObject(parent) {}

ViewModel::~ViewModel() = default;

void ViewModel::attach(ProviderContainer& container) {
  Q_ASSERT_X(!container_, Q_FUNC_INFO, "a view model binds once");
  container_ = &container;
  bind();
}

ProviderContainer& ViewModel::container() const {
  Q_ASSERT_X(container_, Q_FUNC_INFO, "the view model is not bound yet");
  return *container_;
}

void ViewModel::componentComplete() {
  if (container_) return;
  if (auto* c = providerContainerOf(this))
    attach(*c);
  else
    qWarning("%s: no provider container is installed for this QML engine",
             metaObject()->className());
}

}  // namespace velmorin
