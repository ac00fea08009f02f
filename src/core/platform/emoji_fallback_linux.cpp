#include "core/platform/emoji_fallback.h"

#include "core/logger/logger.h"

#include <QSet>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace velmorin {

namespace {

struct FontMatch {
  QString family;
  bool colour = false;
};

// The font the desktop's configuration picks for the family name `name`.
FontMatch bestMatch(const QString& name) {
  const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                        &FcPatternDestroy);
  const QByteArray utf8 = name.toUtf8();
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.constData()));
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> font(
      FcFontMatch(nullptr, pattern.get(), &result), &FcPatternDestroy);
  FontMatch match;
  if (!font) return match;
  FcChar8* family = nullptr;
  if (FcPatternGetString(font.get(), FC_FAMILY, 0, &family) == FcResultMatch)
    match.family = QString::fromUtf8(reinterpret_cast<const char*>(family));
  FcBool colour = FcFalse;
  match.colour =
      FcPatternGetBool(font.get(), FC_COLOR, 0, &colour) == FcResultMatch && colour == FcTrue;
  return match;
}

}  // namespace

// The toolkit asks fontconfig for a family's fallbacks (its sorted list of fonts) and takes each
// missing character from the first that has it. In the desktop's list for sans-serif, DejaVu
// Sans, with its black-and-white emoji, comes long before the colour emoji font. A rule of our
// own, read after the desktop's, puts the emoji font right after the family's own font in every
// such list; a font the family's list holds for another script (by language) still comes first.
void preferColourEmoji(const QString& family) {
  static QSet<QString> done;
  if (done.contains(family)) return;
  done.insert(family);
  const FontMatch emoji = bestMatch(QStringLiteral("emoji"));
  const FontMatch primary = bestMatch(family);
  if (!emoji.colour || primary.family.isEmpty() || primary.family == emoji.family) return;
  const QString rule =
      QStringLiteral(
          "<?xml version=\"1.0\"?><fontconfig><match target=\"pattern\">"
          "<test name=\"family\" qual=\"any\"><string>%1</string></test>"
          "<edit name=\"family\" mode=\"append\" binding=\"same\"><string>%2</string></edit>"
          "</match></fontconfig>")
          .arg(primary.family.toHtmlEscaped(), emoji.family.toHtmlEscaped());
  const QByteArray xml = rule.toUtf8();
  // The configuration the toolkit reads (the parser takes no null for it).
  const std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcConfigReference(nullptr),
                                                                     &FcConfigDestroy);
  if (!config || !FcConfigParseAndLoadFromMemory(
                     config.get(), reinterpret_cast<const FcChar8*>(xml.constData()), FcFalse))
    Logger::app().warning(
        QStringLiteral("The colour emoji font could not be made the fallback of ") + family);
}

}  // namespace velmorin
