#pragma once

// The home title bar's update button as the home page sees it. The postponed version and its
// download belong to the update subsystem, which supplies the real holder (overriding this
// provider); until it does, no update is postponed and the button stays away.

#include "core/state/notifier.h"

#include <optional>

namespace velmorin {

struct HomeUpdateButtonState {
  /// A postponed update exists: the button is shown.
  bool shown = false;
  /// Its installer is downloading: a progress ring instead of the icon.
  bool downloading = false;
  /// The download's fraction 0..1; none while unknown (a running ring).
  std::optional<double> progress;

  friend bool operator==(const HomeUpdateButtonState&, const HomeUpdateButtonState&) = default;
};

class HomeUpdateButtonNotifier : public Notifier<HomeUpdateButtonState> {
 public:
  HomeUpdateButtonState build() override { return {}; }
  /// Opens the new-version dialog for the postponed update (unless it is open already).
  virtual void openDialog() {}
};

inline const auto homeUpdateButtonProvider = NotifierProvider<HomeUpdateButtonNotifier>(
    "homeUpdateButtonProvider", [] { return std::make_shared<HomeUpdateButtonNotifier>(); });

}  // namespace velmorin
