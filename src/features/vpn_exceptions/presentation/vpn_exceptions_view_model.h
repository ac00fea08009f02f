#pragma once

#include "core/widget/presentation/page_view_model.h"

#include <QCoroTask>
#include <QStringList>
#include <QVariantList>

namespace velmorin {

/// View model of the VPN exceptions page: the switch, the entry field with its error text, and
/// the two lists ("Always via VPN": includeItems, "Always direct": items) with adding, pasting,
/// moving, removing and clearing. The lists shown are always the stored ones.
class VpnExceptionsViewModel : public velmorin::PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool exclusionsEnabled READ exclusionsEnabled NOTIFY exclusionsEnabledChanged)
  /// Rows of "Always via VPN" in stored order: {value: "example.com", domain: true}.
  Q_PROPERTY(QVariantList viaVpnRows READ viaVpnRows NOTIFY listsChanged)
  /// Rows of "Always direct".
  Q_PROPERTY(QVariantList directRows READ directRows NOTIFY listsChanged)
  Q_PROPERTY(bool listsEmpty READ listsEmpty NOTIFY listsChanged)
  /// The text of the entry field. The page reports user edits through editField.
  Q_PROPERTY(QString fieldText READ fieldText NOTIFY fieldTextChanged)
  /// The error text under the field; "" for none.
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

 public:
  using PageViewModel::PageViewModel;

  bool exclusionsEnabled() const { return enabled_; }
  QVariantList viaVpnRows() const { return rowsOf(includeItems_); }
  QVariantList directRows() const { return rowsOf(items_); }
  bool listsEmpty() const { return includeItems_.isEmpty() && items_.isEmpty(); }
  QString fieldText() const { return fieldText_; }
  QString errorText() const { return errorText_; }

  /// The user changed the field's text: it is kept and the error text goes.
  Q_INVOKABLE void editField(const QString& text);
  Q_INVOKABLE void setExclusionsEnabled(bool enabled);
  /// submitField, for the field's Enter (toViaVpn false) and the two buttons.
  Q_INVOKABLE void submit(bool toViaVpn);
  Q_INVOKABLE void paste(bool toViaVpn);
  Q_INVOKABLE void remove(const QString& value, bool fromViaVpn);
  Q_INVOKABLE void move(const QString& value, bool fromViaVpn);
  /// Asks, then empties both lists.
  Q_INVOKABLE void clearLists();
  /// Leaves the page (it stands above the settings page).
  Q_INVOKABLE void close();

  /// Adds the entries of `text` (split at blanks, commas and semicolons) to one list, taking
  /// each out of the other list; sets the error text. Answers how many were added.
  QCoro::Task<int> addFromText(QString text, bool toViaVpn);
  /// Adds the field's text; clears the field when something was added. Asks for the focus.
  QCoro::Task<> submitField(bool toViaVpn);
  /// Adds the clipboard's text and reports the outcome in a toast.
  QCoro::Task<int> pasteFromClipboard(bool toViaVpn);
  QCoro::Task<> deleteItem(QString value, bool fromViaVpn);
  QCoro::Task<> moveItem(QString value, bool fromViaVpn);
  /// True when the user confirmed and the lists were emptied.
  QCoro::Task<bool> confirmAndClear();

 Q_SIGNALS:
  void exclusionsEnabledChanged();
  void listsChanged();
  void fieldTextChanged();
  void errorTextChanged();
  /// The field should take the keyboard focus.
  void fieldFocusRequested();

 protected:
  void bind() override;

 private:
  static QVariantList rowsOf(const QStringList& values);
  void setFieldText(const QString& text);
  void setErrorText(const QString& text);

  bool enabled_ = true;
  QStringList includeItems_;
  QStringList items_;
  QString fieldText_;
  QString errorText_;
};

}  // namespace velmorin
