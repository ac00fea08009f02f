#include "features/settings/presentation/settings_tile.h"

#include "core/async/fire_and_forget.h"

namespace velmorin {

namespace {

template <typename F, typename... A>
QCoro::Task<> runIfSet(F action, A... args) {
  if (action) co_await action(std::move(args)...);
}

}  // namespace

SettingsTile::SettingsTile(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

void SettingsTile::refresh() {
  if (!describe) return;
  State now = describe();
  if (now == state_) return;
  state_ = std::move(now);
  Q_EMIT changed();
}

QCoro::Task<> SettingsTile::toggleTask(bool on) { return runIfSet(onToggle, on); }
QCoro::Task<> SettingsTile::chooseTask(QString code) { return runIfSet(onChoose, std::move(code)); }
QCoro::Task<> SettingsTile::submitTask(QString text) { return runIfSet(onSubmit, std::move(text)); }
QCoro::Task<> SettingsTile::slideTask(double position) { return runIfSet(onSlide, position); }
QCoro::Task<> SettingsTile::resetTask() { return runIfSet(onReset); }

void SettingsTile::toggle(bool on) { fireAndForget(toggleTask(on)); }
void SettingsTile::choose(const QString& code) { fireAndForget(chooseTask(code)); }
void SettingsTile::submit(const QString& text) { fireAndForget(submitTask(text)); }
void SettingsTile::slide(double position) { fireAndForget(slideTask(position)); }
void SettingsTile::reset() { fireAndForget(resetTask()); }

}  // namespace velmorin
