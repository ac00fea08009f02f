#pragma once

#include "core/widget/presentation/page_view_model.h"
#include "features/settings/model/settings_rules.h"
#include "features/settings/presentation/settings_tile.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velmorin {

class Translations;

/// View model of the settings page. Every tile shows one preference or engine option and writes
/// through its preference notifier, so a change shows everywhere the value is watched. Each tile
/// is a property of its own (SettingsTile): a misspelt tile name fails the QML gate.
///   switches    blockAds, quitOnClose, autoCheckIp, showCountryFlag, autoStart,
///               autoCheckForUpdates, bypassLan, memoryLimit, strictRoute
///   choices     themeMode, region, logLevel, serviceMode, tunImplementation
///   values      directDns, connectionTestUrl, mixedPort, tproxyPort, localDnsPort
///   slider      urlTestInterval
///   navigation  perAppProxy (with its switch), vpnExceptions
class SettingsOverviewViewModel : public velmorin::PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(velmorin::SettingsTile* themeMode READ themeMode CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* blockAds READ blockAds CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* quitOnClose READ quitOnClose CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* autoCheckIp READ autoCheckIp CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* showCountryFlag READ showCountryFlag CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* autoStart READ autoStart CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* autoCheckForUpdates READ autoCheckForUpdates CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* region READ region CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* perAppProxy READ perAppProxy CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* vpnExceptions READ vpnExceptions CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* bypassLan READ bypassLan CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* directDns READ directDns CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* logLevel READ logLevel CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* memoryLimit READ memoryLimit CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* connectionTestUrl READ connectionTestUrl CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* urlTestInterval READ urlTestInterval CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* serviceMode READ serviceMode CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* strictRoute READ strictRoute CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* tunImplementation READ tunImplementation CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* mixedPort READ mixedPort CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* tproxyPort READ tproxyPort CONSTANT)
  Q_PROPERTY(velmorin::SettingsTile* localDnsPort READ localDnsPort CONSTANT)
  /// True while the loopback check's latest result says the exemption is missing.
  Q_PROPERTY(bool loopbackFixMissing READ loopbackFixMissing NOTIFY loopbackFixMissingChanged)

 public:
  explicit SettingsOverviewViewModel(QObject* parent = nullptr);
  ~SettingsOverviewViewModel() override;

  SettingsTile* themeMode() { return &themeMode_; }
  SettingsTile* blockAds() { return &blockAds_; }
  SettingsTile* quitOnClose() { return &quitOnClose_; }
  SettingsTile* autoCheckIp() { return &autoCheckIp_; }
  SettingsTile* showCountryFlag() { return &showCountryFlag_; }
  SettingsTile* autoStart() { return &autoStart_; }
  SettingsTile* autoCheckForUpdates() { return &autoCheckForUpdates_; }
  SettingsTile* region() { return &region_; }
  SettingsTile* perAppProxy() { return &perAppProxy_; }
  SettingsTile* vpnExceptions() { return &vpnExceptions_; }
  SettingsTile* bypassLan() { return &bypassLan_; }
  SettingsTile* directDns() { return &directDns_; }
  SettingsTile* logLevel() { return &logLevel_; }
  SettingsTile* memoryLimit() { return &memoryLimit_; }
  SettingsTile* connectionTestUrl() { return &connectionTestUrl_; }
  SettingsTile* urlTestInterval() { return &urlTestInterval_; }
  SettingsTile* serviceMode() { return &serviceMode_; }
  SettingsTile* strictRoute() { return &strictRoute_; }
  SettingsTile* tunImplementation() { return &tunImplementation_; }
  SettingsTile* mixedPort() { return &mixedPort_; }
  SettingsTile* tproxyPort() { return &tproxyPort_; }
  SettingsTile* localDnsPort() { return &localDnsPort_; }
  bool loopbackFixMissing() const { return loopbackFixMissing_; }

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
  QCoro::Task<> openPerAppProxyTask();
  /// Answers the fix's result; the toast follows when the page is still shown.
  QCoro::Task<bool> applyLoopbackFixTask();

 Q_SIGNALS:
  void loopbackFixMissingChanged();

 protected:
  void bind() override;

 private:
  template <typename P>
  std::shared_ptr<bool> addSwitch(SettingsTile& tile, const P& provider, bool inverted = false);
  template <typename P, typename T>
  void addChoice(SettingsTile& tile, const P& provider, std::vector<T> choices,
                 std::function<QString(T)> code,
                 std::function<QString(T, const Translations&)> present,
                 std::function<QCoro::Task<>(T)> store = {});
  template <typename P>
  void addValue(SettingsTile& tile, const P& provider, bool port);
  void addNavigationTiles();
  void addSliderTile();
  /// Every tile shows its current state.
  void refreshTiles();

  QCoro::Task<> applyPerApp(PerAppTileAction action);

  SettingsTile themeMode_{QStringLiteral("themeMode"), this};
  SettingsTile blockAds_{QStringLiteral("blockAds"), this};
  SettingsTile quitOnClose_{QStringLiteral("quitOnClose"), this};
  SettingsTile autoCheckIp_{QStringLiteral("autoCheckIp"), this};
  SettingsTile showCountryFlag_{QStringLiteral("showCountryFlag"), this};
  SettingsTile autoStart_{QStringLiteral("autoStart"), this};
  SettingsTile autoCheckForUpdates_{QStringLiteral("autoCheckForUpdates"), this};
  SettingsTile region_{QStringLiteral("region"), this};
  SettingsTile perAppProxy_{QStringLiteral("perAppProxy"), this};
  SettingsTile vpnExceptions_{QStringLiteral("vpnExceptions"), this};
  SettingsTile bypassLan_{QStringLiteral("bypassLan"), this};
  SettingsTile directDns_{QStringLiteral("directDns"), this};
  SettingsTile logLevel_{QStringLiteral("logLevel"), this};
  SettingsTile memoryLimit_{QStringLiteral("memoryLimit"), this};
  SettingsTile connectionTestUrl_{QStringLiteral("connectionTestUrl"), this};
  SettingsTile urlTestInterval_{QStringLiteral("urlTestInterval"), this};
  SettingsTile serviceMode_{QStringLiteral("serviceMode"), this};
  SettingsTile strictRoute_{QStringLiteral("strictRoute"), this};
  SettingsTile tunImplementation_{QStringLiteral("tunImplementation"), this};
  SettingsTile mixedPort_{QStringLiteral("mixedPort"), this};
  SettingsTile tproxyPort_{QStringLiteral("tproxyPort"), this};
  SettingsTile localDnsPort_{QStringLiteral("localDnsPort"), this};
  std::shared_ptr<const Translations> translations_;
  QString language_;
  bool loopbackFixMissing_ = false;
};

}  // namespace velmorin
