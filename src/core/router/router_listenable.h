#pragma once

#include "core/async/clock.h"
#include "core/logger/layer_loggers.h"
#include "core/state/async_provider.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmorin {

/// The router's refresh source. Its value is the intro-completed flag ("intro_completed"), which
/// the redirect follows; it calls the router's listener when the flag or the current user
/// changes. It also checks every 300 s and on every resume that a signed-in user's backend
/// session is still valid: an answer 401 signs the user out and raises the session-expired
/// notice.
class RouterListenable : public AsyncNotifier<bool>,
                         public AppLogger,
                         public std::enable_shared_from_this<RouterListenable> {
 public:
  static constexpr std::chrono::seconds sessionCheckInterval{300};

  ~RouterListenable() override;

  QCoro::Task<bool> build() override;

  /// Where to go instead of `location`: "/intro" until the intro is completed, "/" from
  /// "/intro" once it is; nothing while the flag loads or when it could not be read.
  std::optional<QString> redirect(const QString& location) const;

  /// The router's one listener, called to re-evaluate the redirect (null removes it).
  void setListener(std::function<void()> listener) { listener_ = std::move(listener); }

  /// One session check; ends at once while another runs or when no user is signed in.
  QCoro::Task<> checkSessionOnce();
  bool isCheckingSession() const { return checking_; }

 private:
  void notifyListener() const;
  void startSessionCheck();
  void stopWatches();

  std::function<void()> listener_;
  TimerHandle sessionTimer_;
  QMetaObject::Connection lifecycleObserver_;
  bool checking_ = false;
};

inline const auto routerListenableProvider =
    AsyncNotifierProvider<RouterListenable>::autoDispose("routerListenableProvider");

}  // namespace velmorin
