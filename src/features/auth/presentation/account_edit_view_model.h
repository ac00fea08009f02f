#pragma once

#include "core/logger/layer_loggers.h"
#include "core/widget/presentation/page_view_model.h"

#include <QCoroTask>

namespace velmorin {

/// The profile's edit dialogs (name, password, e-mail address): each change goes through the
/// current user; the dialog closes on `closeRequested` and shows failures in the message bar.
/// A change still running when its dialog is gone runs on and shows nothing.
class AccountEditViewModel : public velmorin::PageViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  /// The signed-in user's name ("" when none).
  Q_PROPERTY(QString currentName READ currentName NOTIFY currentNameChanged)
  /// An e-mail change runs.
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  using PageViewModel::PageViewModel;

  QString currentName() const { return currentName_; }
  bool busy() const { return busy_; }

  /// Saves `name` trimmed (empty as it is); closes, or shows the failure and stays.
  Q_INVOKABLE void saveName(const QString& name);
  /// Sends both passwords as typed; closes, or shows the failure and stays.
  Q_INVOKABLE void changePassword(const QString& currentPassword, const QString& newPassword);
  /// Refuses a blocked domain; else changes the address (trimmed), mails the verification link
  /// and closes with the confirmation, or shows the failure and stays.
  Q_INVOKABLE void changeEmail(const QString& email, const QString& password);

 Q_SIGNALS:
  void currentNameChanged();
  void busyChanged();
  void closeRequested();

 protected:
  void bind() override;

 private:
  QCoro::Task<> runSaveName(QString name);
  QCoro::Task<> runChangePassword(QString currentPassword, QString newPassword);
  QCoro::Task<> runChangeEmail(QString email, QString password);
  void showError(const AnyError& error);
  void setBusy(bool busy);

  QString currentName_;
  bool busy_ = false;
};

}  // namespace velmorin
