#pragma once

#include "core/appwrite/appwrite_account.h"
#include "core/async/clock.h"
#include "core/logger/layer_loggers.h"
#include "core/state/async_value.h"
#include "core/widget/presentation/page_view_model.h"

#include <QCoroTask>
#include <QVariantList>

namespace velmorin {

/// The sessions dialog: every opening reads the list again and shows "loading" for at least
/// 300 ms; one row per session; ending one session or all of them.
class SessionsViewModel : public velmorin::PageViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  /// "loading", "error", "empty" or "data": what the body shows.
  Q_PROPERTY(QString status READ status NOTIFY contentChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
  /// The number of sessions for the badge and the bar; -1 while they are hidden (loading, or no
  /// list known).
  Q_PROPERTY(int count READ count NOTIFY contentChanged)
  Q_PROPERTY(QString countText READ countText NOTIFY contentChanged)
  /// The limit is reached: badge and bar red.
  Q_PROPERTY(bool limitReached READ limitReached NOTIFY contentChanged)
  /// The bar's filled share (0..1).
  Q_PROPERTY(double barFill READ barFill NOTIFY contentChanged)
  /// {id, device, details, place, lastActivity, current, glyph} per session, in list order.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY contentChanged)
  /// "LOG OUT OF ALL DEVICES" is offered.
  Q_PROPERTY(bool canLogoutAll READ canLogoutAll NOTIFY contentChanged)

 public:
  using PageViewModel::PageViewModel;

  QString status() const;
  QString errorText() const { return errorText_; }
  int count() const;
  QString countText() const;
  bool limitReached() const;
  double barFill() const;
  QVariantList rows() const { return rows_; }
  bool canLogoutAll() const;

  /// Reads the list again.
  Q_INVOKABLE void retry();
  /// Ends one session: closes when that signed this client out, else the list reloads (after
  /// showing a refusal).
  Q_INVOKABLE void revoke(const QString& sessionId);
  /// Asks, then ends every session and closes, or shows the refusal and stays.
  Q_INVOKABLE void logoutAll();

  QCoro::Task<> revokeTask(QString sessionId);
  QCoro::Task<> logoutAllTask();

 Q_SIGNALS:
  void contentChanged();
  void closeRequested();

 protected:
  void bind() override;

 private:
  bool showLoading() const { return loading_ || !ready_; }
  void show(const AsyncValue<QList<AppwriteSession>>& value);

  bool ready_ = false;
  bool loading_ = true;
  bool hasList_ = false;
  QString errorText_;
  QVariantList rows_;
  TimerHandle readyTimer_;
};

}  // namespace velmorin
