#pragma once

#include "core/logger/layer_loggers.h"
#include "core/state/async_value.h"
#include "core/state/presentation/view_model.h"
#include "features/proxy/model/ip_info.h"

#include <QVariantList>

#include <optional>

namespace velmorin {

class Translations;

/// The IP details dialog's content. It shows the exit-IP value read when it was made (or the one
/// given with setIpInfo() before it binds) and does not follow later changes. Given an error, it
/// asks the holder for one refresh by itself right after it is shown.
class IpDetailsViewModel : public velmorin::ViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  /// "loading", "error" or "data". A refresh that keeps an address counts as that address.
  Q_PROPERTY(QString status READ status NOTIFY contentChanged)
  /// The error is the unknown address: the dialog also offers "Check IP".
  Q_PROPERTY(bool unknownIp READ unknownIp NOTIFY contentChanged)
  /// The rows with a value, in order: {label, value, glyph, countryCode}; the country row has a
  /// countryCode (shown as its flag) instead of a glyph.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY contentChanged)

 public:
  using ViewModel::ViewModel;

  /// The value to show, when the opener has it at hand; otherwise the dialog reads the holder.
  void setIpInfo(AsyncValue<IpInfo> value);

  QString status() const;
  bool unknownIp() const;
  QVariantList rows() const { return rows_; }

  /// Asks the exit-IP holder for a new lookup (without clearing its value).
  Q_INVOKABLE void reset();

  /// "loading", "error" or "data" for an exit-IP value (a refresh that keeps an address counts
  /// as that address).
  static QString statusOf(const AsyncValue<IpInfo>& value);
  /// The value is the error "unknown IP" (and shows no address).
  static bool isUnknownIp(const AsyncValue<IpInfo>& value);

  /// The detail rows of `info` labelled in `t` (rows without a value left out).
  static QVariantList detailRows(const IpInfo& info, const Translations& t);

 Q_SIGNALS:
  void contentChanged();

 protected:
  void bind() override;

 private:
  std::optional<AsyncValue<IpInfo>> value_;
  QVariantList rows_;
};

}  // namespace velmorin
