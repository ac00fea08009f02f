#include "features/proxy/model/country_flag.h"

#include <QFile>

namespace velmorin {

namespace {

const QString kFolder = QStringLiteral("assets/images/round_flags/");

bool isTwoLetterCode(const QString& code) {
  if (code.size() != 2) return false;
  for (const QChar c : code) {
    const char16_t u = c.unicode();
    if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'))) return false;
  }
  return true;
}

}  // namespace

QString countryFlagAsset(const QString& countryCode) {
  const QString placeholder = kFolder + QStringLiteral("unknown.svg");
  if (!isTwoLetterCode(countryCode)) return placeholder;
  QString name = countryCode.toLower();
  if (name == QStringLiteral("ir")) name = QStringLiteral("ir-shir");
  const QString path = kFolder + name + QStringLiteral(".svg");
  return QFile::exists(QStringLiteral(":/Velmorin/") + path) ? path : placeholder;
}

}  // namespace velmorin
