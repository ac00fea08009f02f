#pragma once

#include "core/state/notifier.h"

namespace velmorin {

enum class AuthNoticeType { none, sessionExpired };

/// A notice about the sign-in that the shell shows (the session-expired dot).
class AuthNotice : public Notifier<AuthNoticeType> {
 public:
  AuthNoticeType build() override { return AuthNoticeType::none; }
  AuthNoticeType markSessionExpired() {
    setState(AuthNoticeType::sessionExpired);
    return AuthNoticeType::sessionExpired;
  }
  AuthNoticeType clear() {
    setState(AuthNoticeType::none);
    return AuthNoticeType::none;
  }
};

inline const auto authNoticeProvider = NotifierProvider<AuthNotice>("authNoticeProvider");

}  // namespace velmorin
