// The preference file reader on arbitrary bytes: the values it keeps, or PreferenceStoreError;
// what it keeps is written back and read again unchanged.
#include "core/preferences/preference_store.h"
#include "fuzz_check.h"

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const PreferenceFileContent content = parsePreferenceFile(bytes);
    const QByteArray written = encodePreferenceFile(content.values);
    const PreferenceFileContent again = parsePreferenceFile(written);
    fuzz::check(again.values == content.values, "the written values read back otherwise",
                QString::fromUtf8(written));
    fuzz::check(again.skipped.isEmpty(), "a written value is skipped", QString::fromUtf8(written));
  } catch (const PreferenceStoreError&) {
    // Not a preference file: the caller keeps it aside.
  }
  return 0;
}
