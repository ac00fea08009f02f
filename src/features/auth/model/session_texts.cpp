#include "features/auth/model/session_texts.h"

#include "core/localization/translations.h"
#include "features/subscription/model/subscription.h"
#include "utils/formatters.h"

#include <QRegularExpression>

#include <initializer_list>

namespace velmorin {

namespace {

bool containsAny(const QString& text, std::initializer_list<QLatin1String> words) {
  for (const QLatin1String& word : words)
    if (text.contains(word, Qt::CaseInsensitive)) return true;
  return false;
}

struct ClientParts {
  QString label;
  QString deviceHint;
};

// "Chrome (Linux; Android 14; Pixel 8)" names a device in its parenthesis; a plain program name
// ("VelmorinVPN") is a label with its version.
ClientParts clientParts(const AppwriteSession& s) {
  ClientParts parts;
  const qsizetype open = s.clientName.indexOf(u'(');
  const qsizetype close = s.clientName.indexOf(u')');
  if (open >= 0 && close >= 0 && open < close) {
    parts.label = s.clientName.left(open).trimmed();
    if (parts.label.contains(QLatin1String("browser"), Qt::CaseInsensitive)) parts.label.clear();
    const QStringList inside = s.clientName.mid(open + 1, close - open - 1).trimmed().split(u';');
    if (inside.size() >= 2) {
      parts.deviceHint = inside[1].trimmed();
    } else if (!containsAny(inside[0], {QLatin1String("windows"), QLatin1String("android"),
                                        QLatin1String("ios")})) {
      parts.deviceHint = inside[0].trimmed();
    }
    return parts;
  }
  static const QRegularExpression noise(QStringLiteral("browser|android|windows|nt"),
                                        QRegularExpression::CaseInsensitiveOption);
  parts.label = QString(s.clientName).remove(noise).trimmed();
  if (!parts.label.isEmpty() && parts.label.compare(s.osName, Qt::CaseInsensitive) != 0) {
    if (!s.clientVersion.isEmpty() && !parts.label.contains(s.clientVersion))
      parts.label += u' ' + s.clientVersion;
  } else {
    parts.label = s.clientVersion.isEmpty() ? QString() : u'v' + s.clientVersion;
  }
  return parts;
}

}  // namespace

SessionDeviceTexts sessionDeviceTexts(const AppwriteSession& s, const QString& unknownDevice) {
  const QString os = (s.osName + u' ' + s.osVersion).trimmed();
  const ClientParts client = clientParts(s);
  SessionDeviceTexts texts;
  QStringList details;
  if (!s.deviceModel.isEmpty()) {
    texts.device = (s.deviceBrand + u' ' + s.deviceModel).trimmed();
    if (!os.isEmpty()) details << os;
  } else if (!client.deviceHint.isEmpty()) {
    texts.device = client.deviceHint;
    if (!os.isEmpty()) details << os;
  } else {
    texts.device = os.isEmpty() ? unknownDevice : os;
  }
  if (!client.label.isEmpty() && !texts.device.contains(client.label)) details << client.label;
  texts.details = details.join(QStringLiteral(" • "));
  return texts;
}

std::optional<QString> sessionLastActivityText(const AppwriteSession& s, const QDateTime& now,
                                               const Translations& t) {
  const auto time = parseIsoTime(s.updatedAt.isEmpty() ? s.createdAt : s.updatedAt);
  if (!time) return std::nullopt;
  const auto& a = t.account();
  const qint64 seconds = time->secsTo(now);
  if (seconds < 60) return a.lastActivityJustNow();
  if (seconds < 3600) return a.lastActivityMinutes(static_cast<int>(seconds / 60));
  if (seconds < 86400) return a.lastActivityHours(static_cast<int>(seconds / 3600));
  if (seconds < 7 * 86400) return a.lastActivityDays(static_cast<int>(seconds / 86400));
  // The date is isolated from the sentence around it: in a right-to-left language the
  // bidirectional layout would otherwise pull its leading day number away from the month.
  return a.lastActivityDate(QChar(0x2068) + DateTimeFormatter::format(time->toLocalTime()) +
                            QChar(0x2069));
}

QString sessionOsGlyph(const QString& osName) {
  const QString os = osName.toLower();
  if (os.contains(QLatin1String("android"))) return QStringLiteral("account/android");
  if (os.contains(QLatin1String("ios")) || os.contains(QLatin1String("mac")))
    return QStringLiteral("account/apple");
  if (os.contains(QLatin1String("windows"))) return QStringLiteral("account/desktop");
  return QStringLiteral("account/devices");
}

QString deviceCountText(int sessions) {
  return QStringLiteral("%1/%2").arg(sessions).arg(kDeviceLimit);
}

}  // namespace velmorin
