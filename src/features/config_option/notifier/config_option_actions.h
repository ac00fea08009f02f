#pragma once

// The clipboard actions of the options page and the WARP consent.
//
//   auto actions = container.read(configOptionActionsProvider);
//   bool copied = co_await actions->exportJsonToClipboard();
//   bool imported = co_await actions->importFromClipboard();
//   co_await actions->resetOption();

#include "core/logger/layer_loggers.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace velmorin {

/// Export, import and reset of the engine options. Needs ConfigOptions::singboxConfigOptions and
/// a QGuiApplication for the clipboard. Whether the running engine must take the new options is
/// the connection's judgement (configOptionNotifierProvider), which follows every change made here.
class ConfigOptionActions : public AppLogger,
                            public std::enable_shared_from_this<ConfigOptionActions> {
 public:
  explicit ConfigOptionActions(ProviderContainer& container) : container_(container) {}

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
  /// Resets every exported option to its default.
  QCoro::Task<> resetOption();

 private:
  ProviderContainer& container_;
};

/// The options page's actions on the run's container.
inline const auto configOptionActionsProvider = Provider<std::shared_ptr<ConfigOptionActions>>(
    "configOptionActionsProvider",
    [](Ref& ref) { return std::make_shared<ConfigOptionActions>(ref.container()); });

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
