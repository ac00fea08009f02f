#pragma once

#include "core/logger/layer_loggers.h"
#include "core/state/presentation/view_model.h"
#include "features/log/model/logs_overview_state.h"
#include "features/log/presentation/log_entry_list_model.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace velmorin {

class Translations;

/// The logs page: the engine's log newest first, the text and level filters, pause and
/// resume, clear, and opening the folder of the log files.
class LogsOverviewViewModel : public velmorin::ViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  /// "loading", "error" or "data".
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  /// The short text of the failure while `status` is "error".
  Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
  Q_PROPERTY(velmorin::LogEntryListModel* entries READ entries CONSTANT)
  Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
  /// The text filter last applied (the field starts with it).
  Q_PROPERTY(QString filter READ filter NOTIFY filterChanged)
  /// The level names the filter offers after "All": trace, debug, info, warn.
  Q_PROPERTY(QStringList levelChoices READ levelChoices CONSTANT)
  /// The chosen entry of the level filter: 0 for "All", then 1 + the index in levelChoices.
  Q_PROPERTY(int levelFilterIndex READ levelFilterIndex NOTIFY levelFilterIndexChanged)

 public:
  explicit LogsOverviewViewModel(QObject* parent = nullptr);

  QString status() const { return status_; }
  QString errorText() const { return errorText_; }
  LogEntryListModel* entries() { return &entries_; }
  bool paused() const { return state_.paused; }
  QString filter() const { return state_.filter; }
  QStringList levelChoices() const;
  int levelFilterIndex() const;

  Q_INVOKABLE void pause();
  Q_INVOKABLE void resume();
  Q_INVOKABLE void clear();
  Q_INVOKABLE void filterMessage(const QString& text);
  /// 0 shows every level; 1 to 4 the levels from trace to warn and above.
  Q_INVOKABLE void filterLevel(int index);
  /// Opens the folder that holds "box.log" and "app.log" in the desktop's file manager.
  Q_INVOKABLE void openLogFolder();

 Q_SIGNALS:
  void statusChanged();
  void pausedChanged();
  void filterChanged();
  void levelFilterIndexChanged();

 protected:
  void bind() override;

 private:
  void show(const LogsOverviewState& state);
  void updateStatus();

  LogsOverviewState state_;
  std::shared_ptr<const Translations> translations_;
  QString status_ = QStringLiteral("loading");
  QString errorText_;
  LogEntryListModel entries_;
};

}  // namespace velmorin
