#pragma once

#include "core/widget/presentation/page_view_model.h"
#include "features/settings/model/settings_rules.h"

#include <QCoroTask>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

namespace velmorin {

class Translations;

/// View model of the settings page. Every tile shows one preference or engine option and writes
/// through its preference notifier, so a change shows everywhere the value is watched.
///
/// `tiles` maps a tile's id to what it shows:
///   switches      {checked, enabled}             blockAds, quitOnClose, autoCheckIp,
///                                                showCountryFlag, autoStart, autoCheckForUpdates,
///                                                bypassLan, memoryLimit, strictRoute, perAppProxy
///   choices       {subtitle, choices: [{code, text, selected}], resettable}
///                                                themeMode, region, logLevel, serviceMode,
///                                                tunImplementation
///   values        {subtitle, text, digitsOnly}   directDns, connectionTestUrl, mixedPort,
///                                                tproxyPort, localDnsPort
///   slider        {subtitle, start}              urlTestInterval
///   navigation    {subtitle}                     perAppProxy, vpnExceptions
class SettingsOverviewViewModel : public PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantMap tiles READ tiles NOTIFY tilesChanged)
  /// True while the loopback check's latest result says the exemption is missing.
  Q_PROPERTY(bool loopbackFixMissing READ loopbackFixMissing NOTIFY loopbackFixMissingChanged)

 public:
  explicit SettingsOverviewViewModel(QObject* parent = nullptr);
  ~SettingsOverviewViewModel() override;

  QVariantMap tiles() const;
  bool loopbackFixMissing() const { return loopbackFixMissing_; }

  Q_INVOKABLE void toggle(const QString& id, bool on);
  /// A choice of a choice dialog, by its code.
  Q_INVOKABLE void choose(const QString& id, const QString& code);
  /// The text an input dialog closed with OK.
  Q_INVOKABLE void submitInput(const QString& id, const QString& text);
  /// The position the slider dialog closed with OK.
  Q_INVOKABLE void submitSlider(const QString& id, double position);
  /// A dialog's Reset: the stored value goes and the default shows.
  Q_INVOKABLE void resetValue(const QString& id);
  /// A tap on the per-application tile.
  Q_INVOKABLE void openPerAppProxy();
  Q_INVOKABLE void openVpnExceptions();
  Q_INVOKABLE void applyLoopbackFix();
  /// After the confirmation: reset or wipe, then the client relaunches.
  Q_INVOKABLE void resetAllSettings();
  Q_INVOKABLE void clearAllData();
  /// The slider's label: whole minutes of `position` as an approximate duration.
  Q_INVOKABLE QString sliderLabel(double position) const;

  // The operations behind the invokables, for tests.
  QCoro::Task<> toggleTask(QString id, bool on);
  QCoro::Task<> chooseTask(QString id, QString code);
  QCoro::Task<> submitInputTask(QString id, QString text);
  QCoro::Task<> submitSliderTask(QString id, double position);
  QCoro::Task<> resetTask(QString id);
  QCoro::Task<> openPerAppProxyTask();
  /// Answers the fix's result; the toast follows when the page is still shown.
  QCoro::Task<bool> applyLoopbackFixTask();

  struct Tile;

 Q_SIGNALS:
  void tilesChanged();
  void loopbackFixMissingChanged();

 protected:
  void bind() override;

 private:
  Tile& addTile(const QString& id);
  template <typename P>
  std::shared_ptr<bool> addSwitch(const QString& id, const P& provider, bool inverted = false);
  template <typename P, typename T>
  void addChoice(const QString& id, const P& provider, std::vector<T> choices,
                 std::function<QString(T)> code,
                 std::function<QString(T, const Translations&)> present,
                 std::function<QCoro::Task<>(T)> store = {});
  template <typename P>
  void addValue(const QString& id, const P& provider, bool port);
  void addNavigationTiles();
  void addSliderTile();

  QCoro::Task<> applyPerApp(PerAppTileAction action);
  const Tile* tile(const QString& id) const;

  std::map<QString, std::unique_ptr<Tile>> tiles_;
  std::shared_ptr<const Translations> translations_;
  QString language_;
  bool loopbackFixMissing_ = false;
};

}  // namespace velmorin
