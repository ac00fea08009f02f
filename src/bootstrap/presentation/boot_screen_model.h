#pragma once

#include "bootstrap/presentation/boot_palette.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace velmorin {

class BootstrapGate;
class SystemAppearance;

/// What the boot screens show of the boot gate, and the gate's actions for their buttons.
/// The screens hold no start-up logic: every button calls one action here.
class BootScreenModel : public QObject {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(QObject* gate READ gate WRITE setGate NOTIFY gateChanged)
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
  Q_PROPERTY(bool stepErrorPending READ stepErrorPending NOTIFY changed)
  Q_PROPERTY(QString stepErrorText READ stepErrorText NOTIFY changed)
  Q_PROPERTY(QString stepErrorTitle READ stepErrorTitle NOTIFY changed)
  Q_PROPERTY(bool alert READ alert NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
  Q_PROPERTY(QString counterText READ counterText NOTIFY rowsChanged)
  Q_PROPERTY(double progress READ progress NOTIFY rowsChanged)
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
  /// The start-up language is written from right to left: the screens are mirrored.
  Q_PROPERTY(bool rightToLeft READ rightToLeft CONSTANT)
  Q_PROPERTY(bool dark READ dark NOTIFY colorsChanged)
  Q_PROPERTY(velmorin::BootPalette colors READ colors NOTIFY colorsChanged)

 public:
  explicit BootScreenModel(QObject* parent = nullptr);
  ~BootScreenModel() override;

  QObject* gate() const;
  void setGate(QObject* gate);

  /// The gate's phase name; "checking" while the system-proxy check still waits for the
  /// desktop's answer (the proxy question shows only once a switched-on proxy was found).
  QString phase() const;
  /// The line under the product name for the current phase.
  QString statusLine() const;
  /// The net-error text (only in netError) or the fatal text (only in fatalError).
  QString errorMessage() const;
  bool stepErrorPending() const;
  QString stepErrorText() const;
  /// "Error: " + the failed row's label ("Unknown step" outside the list).
  QString stepErrorTitle() const;
  /// The header dot is in the error colour: a question waits or the phase is a problem.
  bool alert() const;
  /// The listed rows: {index, label, status, isStage, fresh}; `fresh` on the first listing.
  QVariantList rows() const { return rows_; }
  /// done + skipped rows, " / ", all rows.
  QString counterText() const;
  double progress() const;
  /// The boot texts the screens show, by key below "bootstrap." ("screen.noInternet").
  QVariantMap texts() const;
  bool rightToLeft() const;
  bool dark() const { return dark_; }
  BootPalette colors() const { return colors_; }

  Q_INVOKABLE void goOffline();
  Q_INVOKABLE void onProxyKeep();
  Q_INVOKABLE void onProxyDisable();
  Q_INVOKABLE void retryConnectivity();
  Q_INVOKABLE void skipAndLaunch();
  Q_INVOKABLE void clearAllData();
  Q_INVOKABLE void skipFailedStep();
  Q_INVOKABLE void retryFailedStep();
  Q_INVOKABLE void forceFinish();
  Q_INVOKABLE void retry();
  Q_INVOKABLE void quit();

  /// "0%".."100%" for a fraction.
  static QString percentText(double fraction);
  Q_INVOKABLE QString percentOf(double fraction) const { return percentText(fraction); }

 Q_SIGNALS:
  void gateChanged();
  void changed();
  void rowsChanged();
  void colorsChanged();

 private:
  void updateRows();
  void updateColors();

  QPointer<BootstrapGate> gate_;
  QVariantList rows_;
  QSet<int> listedBefore_;
  bool dark_ = true;
  BootPalette colors_;
  std::unique_ptr<SystemAppearance> appearance_;
};

}  // namespace velmorin
