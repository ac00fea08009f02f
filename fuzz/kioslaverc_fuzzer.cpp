// KDE's kioslaverc read and edited in place, on arbitrary file contents: the values set read back
// from the written text, and the values given back leave the file byte for byte as it was (for a
// UTF-8 file that ends its last line, whose proxy groups hold a value, as KDE writes it).
#include "core/platform/kioslaverc.h"
#include "fuzz_check.h"

#include <QStringList>

#include <map>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QStringList keys{QStringLiteral("ProxyType"),  QStringLiteral("httpProxy"),
                         QStringLiteral("httpsProxy"), QStringLiteral("socksProxy"),
                         QStringLiteral("NoProxyFor"), QStringLiteral("ReversedException")};
  KioProxySettings file(input);
  fuzz::check(file.text() == input, "the text read is not the text");
  std::map<QString, std::optional<QString>> saved;
  for (const QString& key : keys) saved[key] = file.value(key);

  for (const QString& key : keys) file.setValue(key, QStringLiteral("http://127.0.0.1 2334"));
  const KioProxySettings written(file.text());
  for (const QString& key : keys)
    fuzz::check(written.value(key) == QStringLiteral("http://127.0.0.1 2334"),
                "a value set is lost", QString::fromUtf8(file.text()));
  fuzz::check(written.hasValues(), "a file with values holds none");

  KioProxySettings restored(written.text());
  for (const QString& key : keys) restored.setValue(key, saved[key]);
  const KioProxySettings again(restored.text());
  for (const QString& key : keys)
    fuzz::check(again.value(key) == saved[key], "a value given back differs", key);

  // An empty group of the name (which KDE never writes) goes with the values added to it.
  bool emptyGroup = false;
  bool inGroup = false;
  bool groupHolds = true;
  for (const QByteArray& line : input.split('\n')) {
    const QByteArray text = line.trimmed();
    if (text.startsWith('[')) {
      emptyGroup = emptyGroup || (inGroup && !groupHolds);
      inGroup = text == "[Proxy Settings]";
      groupHolds = false;
    } else if (!text.isEmpty()) {
      groupHolds = true;
    }
  }
  emptyGroup = emptyGroup || (inGroup && !groupHolds);
  const bool asKdeWrites = (input.isEmpty() || input.endsWith('\n')) &&
                           QString::fromUtf8(input).toUtf8() == input && !emptyGroup;
  if (asKdeWrites)
    fuzz::check(restored.text() == input, "given back, the file differs",
                QString::fromUtf8(restored.text()));
  return 0;
}
