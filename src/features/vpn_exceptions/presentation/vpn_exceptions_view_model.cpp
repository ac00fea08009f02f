#include "features/vpn_exceptions/presentation/vpn_exceptions_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/router/router_provider.h"
#include "core/widget/custom_alert_dialog.h"
#include "features/vpn_exceptions/data/vpn_exceptions.h"
#include "features/vpn_exceptions/model/vpn_exception_entry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QVariantMap>

namespace velmorin {

namespace {

const auto& listOf(bool viaVpn) {
  return viaVpn ? VpnExceptions::includeItems : VpnExceptions::items;
}

// Writes one list through its preference entry; a failing store is not caught here.
QCoro::Task<> writeList(ProviderContainer* container, bool viaVpn, QStringList values) {
  const bool stored = co_await container->notifier(listOf(viaVpn)).update(std::move(values));
  Q_UNUSED(stored)
}

}  // namespace

void VpnExceptionsViewModel::bind() {
  watch(VpnExceptions::enabled, [this](bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Q_EMIT exclusionsEnabledChanged();
  });
  watch(VpnExceptions::includeItems, [this](const QStringList& values) {
    if (values == includeItems_) return;
    includeItems_ = values;
    Q_EMIT listsChanged();
  });
  watch(VpnExceptions::items, [this](const QStringList& values) {
    if (values == items_) return;
    items_ = values;
    Q_EMIT listsChanged();
  });
}

QVariantList VpnExceptionsViewModel::rowsOf(const QStringList& values) {
  QVariantList rows;
  rows.reserve(values.size());
  for (const QString& value : values) {
    const auto entry = VpnExceptionEntry::tryParse(value);
    rows.append(QVariantMap{
        {QStringLiteral("value"), value},
        {QStringLiteral("domain"), entry && entry->type() == VpnExceptionType::domain}});
  }
  return rows;
}

void VpnExceptionsViewModel::setFieldText(const QString& text) {
  if (text == fieldText_) return;
  fieldText_ = text;
  Q_EMIT fieldTextChanged();
}

void VpnExceptionsViewModel::setErrorText(const QString& text) {
  if (text == errorText_) return;
  errorText_ = text;
  Q_EMIT errorTextChanged();
}

void VpnExceptionsViewModel::editField(const QString& text) {
  setFieldText(text);
  setErrorText({});
}

void VpnExceptionsViewModel::setExclusionsEnabled(bool enabled) {
  if (isBound()) fireAndForget(notifier(VpnExceptions::enabled).update(enabled));
}

void VpnExceptionsViewModel::submit(bool toViaVpn) {
  if (isBound()) fireAndForget(submitField(toViaVpn));
}

void VpnExceptionsViewModel::paste(bool toViaVpn) {
  if (isBound()) fireAndForget(pasteFromClipboard(toViaVpn));
}

void VpnExceptionsViewModel::remove(const QString& value, bool fromViaVpn) {
  if (isBound()) fireAndForget(deleteItem(value, fromViaVpn));
}

void VpnExceptionsViewModel::move(const QString& value, bool fromViaVpn) {
  if (isBound()) fireAndForget(moveItem(value, fromViaVpn));
}

void VpnExceptionsViewModel::clearLists() {
  if (isBound()) fireAndForget(confirmAndClear());
}

void VpnExceptionsViewModel::close() {
  if (isBound()) read(routerProvider)->pop();
}

QCoro::Task<int> VpnExceptionsViewModel::addFromText(QString text, bool toViaVpn) {
  static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
  QStringList pieces;
  for (const QString& piece : text.split(separators)) {
    if (!piece.trimmed().isEmpty()) pieces.append(piece);
  }
  if (pieces.isEmpty()) co_return 0;

  QPointer<VpnExceptionsViewModel> self(this);
  ProviderContainer* container = &this->container();
  QStringList target = container->read(listOf(toViaVpn));
  QStringList other = container->read(listOf(!toViaVpn));
  bool invalid = false;
  bool duplicate = false;
  int added = 0;
  for (const QString& piece : pieces) {
    const auto entry = VpnExceptionEntry::tryParse(piece);
    if (!entry) {
      invalid = true;
    } else if (target.contains(entry->value())) {
      duplicate = true;
    } else {
      other.removeOne(entry->value());
      target.append(entry->value());
      ++added;
    }
  }
  if (added > 0) {
    co_await writeList(container, toViaVpn, target);
    co_await writeList(container, !toViaVpn, other);
  }
  if (self) {
    const auto t = container->read(translationsProvider);
    if (invalid) {
      setErrorText(t->settings().vpnExceptions().invalidEntryMsg());
    } else if (duplicate && added == 0) {
      setErrorText(t->settings().vpnExceptions().duplicateEntryMsg());
    } else {
      setErrorText({});
    }
  }
  co_return added;
}

QCoro::Task<> VpnExceptionsViewModel::submitField(bool toViaVpn) {
  const QString text = fieldText_;
  if (text.trimmed().isEmpty()) co_return;
  QPointer<VpnExceptionsViewModel> self(this);
  const int added = co_await addFromText(text, toViaVpn);
  if (!self) co_return;
  if (added > 0) setFieldText({});
  Q_EMIT fieldFocusRequested();
}

QCoro::Task<int> VpnExceptionsViewModel::pasteFromClipboard(bool toViaVpn) {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  const QString text = data && data->hasText() ? data->text() : QString();
  QPointer<VpnExceptionsViewModel> self(this);
  const int added = co_await addFromText(text, toViaVpn);
  if (!self) co_return added;
  const auto t = read(translationsProvider);
  if (added == 0) {
    showToast(t->settings().vpnExceptions().pasteEmptyMsg(), NotificationType::error);
  } else {
    showToast(t->settings().vpnExceptions().pastedMsg(QString::number(added)),
              NotificationType::success);
  }
  co_return added;
}

QCoro::Task<> VpnExceptionsViewModel::deleteItem(QString value, bool fromViaVpn) {
  ProviderContainer* container = &this->container();
  QStringList source = container->read(listOf(fromViaVpn));
  source.removeAll(value);
  co_await writeList(container, fromViaVpn, source);
}

QCoro::Task<> VpnExceptionsViewModel::moveItem(QString value, bool fromViaVpn) {
  ProviderContainer* container = &this->container();
  QStringList source = container->read(listOf(fromViaVpn));
  QStringList other = container->read(listOf(!fromViaVpn));
  source.removeAll(value);
  other.append(value);
  co_await writeList(container, fromViaVpn, source);
  co_await writeList(container, !fromViaVpn, other);
}

QCoro::Task<bool> VpnExceptionsViewModel::confirmAndClear() {
  ProviderContainer* container = &this->container();
  ViewContext* context = viewContext();
  if (!context) co_return false;
  const auto t = read(translationsProvider);
  const bool confirmed =
      co_await showConfirmationDialog(*context, t->settings().vpnExceptions().clearAll(),
                                      t->settings().vpnExceptions().clearAllMsg());
  if (!confirmed) co_return false;
  co_await writeList(container, true, {});
  co_await writeList(container, false, {});
  co_return true;
}

}  // namespace velmorin
