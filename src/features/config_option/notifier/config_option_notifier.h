#pragma once

// The pending-changes flag of the engine options and the clipboard actions of the options page.
//
//   bool pending = container.read(configOptionNotifierProvider).valueOr(false);
//   bool copied = co_await container.notifier(configOptionNotifierProvider).exportJsonToClipboard();
//   bool imported = co_await container.notifier(configOptionNotifierProvider).importFromClipboard();
//   co_await container.notifier(configOptionNotifierProvider).resetOption();

#include "core/logger/layer_loggers.h"
#include "core/state/async_provider.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velmorin {

struct SingboxConfigOption;

/// Its value is true while the engine options differ from the ones last applied to the running
/// engine. Rebuilt (false again) whenever the connection becomes or stops being connected.
///
/// While connected with applied options, each change of the assembled options is judged: the
/// flag becomes whether the new options differ from the applied ones. Changes that come within
/// 100 ms of the last judged one are not judged at once; the options are judged again when
/// that window ends, so the flag always follows the last change.
///
/// Needs serviceRunningProvider, connectionRepositoryProvider, ConfigOptions::singboxConfigOptions,
/// clockProvider (its wall clock measures the window) and a QGuiApplication for the clipboard.
class ConfigOptionNotifier : public AsyncNotifier<bool>,
                             public AppLogger,
                             public std::enable_shared_from_this<ConfigOptionNotifier> {
 public:
  /// The window within which a further change is not judged at once.
  static constexpr std::chrono::milliseconds kChangeWindow{100};

  ConfigOptionNotifier();
  ~ConfigOptionNotifier() override;

  QCoro::Task<bool> build() override;

  /// Puts the options JSON (two-space indentation) on the clipboard; with `excludePrivate` the
  /// routing rules and the WARP account values of both profiles are left out. False (clipboard
  /// unchanged) when the options could not be had.
  QCoro::Task<bool> exportJsonToClipboard(bool excludePrivate = true);
  /// Imports the options from the clipboard's text (see importJson). False when the clipboard
  /// holds no text.
  QCoro::Task<bool> importFromClipboard();
  /// Imports the options of an exported JSON text, key by key: a key that is missing or null is
  /// skipped; a value of the wrong kind, one that names no choice or one the option refuses
  /// leaves that option as it was and the others go on. "warp.mode" takes both the stored name
  /// ("proxyOverWarp") and the exported value ("proxy_over_warp"). True when the text is JSON
  /// (a JSON value other than an object imports nothing); false when it is not.
  QCoro::Task<bool> importJson(QString text);
  /// Resets every exported option to its default, then rebuilds this notifier (false).
  QCoro::Task<> resetOption();

 private:
  struct Window;
  /// Judges `delivered` (the value a change brought), or the options as they stand now when the
  /// judgement comes from the end of a window.
  void judge(std::shared_ptr<Window> window, const SingboxConfigOption* delivered = nullptr);

  std::optional<QDateTime> lastChangeTime_;
  std::shared_ptr<Window> window_;
};

/// The pending-changes flag, kept for the run.
inline const auto configOptionNotifierProvider =
    AsyncNotifierProvider<ConfigOptionNotifier>("configOptionNotifierProvider");

/// The WARP setting that is not an engine option: whether the user consented to WARP.
struct WarpOptions {
  bool consentGiven = false;

  /// "WarpOptions(consentGiven: true)".
  QString toString() const;
  friend bool operator==(const WarpOptions&, const WarpOptions&) = default;
};

size_t qHash(const WarpOptions& options, size_t seed = 0);

/// Reads "warp_consent_given" of the loaded preference store once (absent: false).
class WarpOptionNotifier : public Notifier<WarpOptions> {
 public:
  WarpOptions build() override;
};

inline const auto warpOptionNotifierProvider =
    NotifierProvider<WarpOptionNotifier>("warpOptionNotifierProvider");

}  // namespace velmorin
