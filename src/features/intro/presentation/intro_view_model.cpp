#include "features/intro/presentation/intro_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/preferences/preferences.h"
#include "features/intro/notifier/auto_region_selection.h"

namespace velmorin {

namespace {

QCoro::Task<> selectAndReport(ProviderContainer& container) {
  co_await autoSelectRegion(container);
  introLog().debug(QStringLiteral("Auto Region selection finished!"));
}

}  // namespace

void IntroViewModel::bind() { fireAndForget(selectAndReport(container())); }

void IntroViewModel::start() {
  if (starting_ || !isBound()) return;
  setStarting(true);
  fireAndForget(storeCompleted(container(), this));
}

QCoro::Task<> IntroViewModel::storeCompleted(ProviderContainer& container,
                                             QPointer<IntroViewModel> page) {
  const bool stored = co_await container.notifier(Preferences::introCompleted).update(true);
  if (!stored && page) page->setStarting(false);
}

void IntroViewModel::setStarting(bool starting) {
  if (starting_ == starting) return;
  starting_ = starting;
  Q_EMIT startingChanged();
}

}  // namespace velmorin
