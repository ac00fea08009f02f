#include "features/log/presentation/logs_overview_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/presenter/error_presenter.h"
#include "features/log/data/log_path_resolver.h"
#include "features/log/notifier/logs_overview_notifier.h"
#include "features/per_app_proxy/presentation/per_app_async_status.h"
#include "utils/uri_utils.h"

namespace velmorin {

LogsOverviewViewModel::LogsOverviewViewModel(QObject* parent) : ViewModel(parent), entries_(this) {}

void LogsOverviewViewModel::bind() {
  watch(translationsProvider, [this](const std::shared_ptr<const Translations>& t) {
    translations_ = t;
    updateStatus();
  });
  watch(logsOverviewNotifierProvider, [this](const LogsOverviewState& state) { show(state); });
}

void LogsOverviewViewModel::show(const LogsOverviewState& state) {
  const LogsOverviewState previous = std::exchange(state_, state);
  if (const QList<LogEntity>* logs = state.logs.valueOrNull()) entries_.setEntries(*logs);
  updateStatus();
  if (previous.paused != state.paused) Q_EMIT pausedChanged();
  if (previous.filter != state.filter) Q_EMIT filterChanged();
  if (previous.levelFilter != state.levelFilter) Q_EMIT levelFilterIndexChanged();
}

void LogsOverviewViewModel::updateStatus() {
  const QString status = asyncStatusOf(state_.logs);
  const AnyError* error = state_.logs.errorOrNull();
  const QString errorText = status == QLatin1String("error") && translations_ && error
                                ? ErrorPresenter::presentShortError(*translations_, *error)
                                : QString();
  if (status == status_ && errorText == errorText_) return;
  status_ = status;
  errorText_ = errorText;
  Q_EMIT statusChanged();
}

QStringList LogsOverviewViewModel::levelChoices() const {
  QStringList names;
  for (const LogLevel level : kLogLevelChoices) names.append(logLevelName(level));
  return names;
}

int LogsOverviewViewModel::levelFilterIndex() const {
  if (!state_.levelFilter) return 0;
  const auto* found =
      std::find(kLogLevelChoices.begin(), kLogLevelChoices.end(), *state_.levelFilter);
  return found == kLogLevelChoices.end() ? 0
                                         : static_cast<int>(found - kLogLevelChoices.begin()) + 1;
}

void LogsOverviewViewModel::pause() { notifier(logsOverviewNotifierProvider).pause(); }

void LogsOverviewViewModel::resume() { notifier(logsOverviewNotifierProvider).resume(); }

void LogsOverviewViewModel::clear() {
  fireAndForget(notifier(logsOverviewNotifierProvider).clear());
}

void LogsOverviewViewModel::filterMessage(const QString& text) {
  notifier(logsOverviewNotifierProvider).filterMessage(text);
}

void LogsOverviewViewModel::filterLevel(int index) {
  std::optional<LogLevel> level;
  if (index > 0 && index <= static_cast<int>(kLogLevelChoices.size()))
    level = kLogLevelChoices[index - 1];
  notifier(logsOverviewNotifierProvider).filterLevel(level);
}

void LogsOverviewViewModel::openLogFolder() {
  QString folder;
  try {
    folder = read(logPathResolverProvider).workingDir().absolutePath();
  } catch (...) {
    logger().warning(QStringLiteral("the log folder is not known yet"), AnyError::current());
    return;
  }
  // UriUtils logs and answers false on failure; nothing more to do here.
  fireAndForget(UriUtils::tryShareOrLaunchFile(QUrl::fromLocalFile(folder)));
}

}  // namespace velmorin
