#pragma once

#include <QString>

class QQmlApplicationEngine;

namespace velmorin {

/// Developer preview (VELMORIN_PREVIEW=account:<dialog>[:theme]): one of the profile's dialogs
/// in a window, over a throw-away container with a signed-in sample user, sample plans and a
/// payment function that answers a local link (nothing is opened). `dialog`: name, password,
/// email, plans (then method and payment, as the profile leads), method, payment,
/// payment-error, benefits. The sample user's current password is "sample-pass-1".
bool showAccountDialogsPreview(QQmlApplicationEngine& engine, const QString& options);

}  // namespace velmorin
