// Server documents of the backend read into servers, and the stored selection read back: only
// std::invalid_argument gets out, and a server survives its stored form unchanged.
#include "features/server/notifier/server_list.h"
#include "fuzz_check.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

using namespace velmorin;

namespace {

// Lone surrogates have no UTF-8 form; the stored text cannot keep them.
bool storable(const ServerEntity& s) {
  return s.id().isValidUtf16() && s.country().isValidUtf16() && s.city().isValidUtf16() &&
         s.url().isValidUtf16();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzz::inputText(data, size);
  try {
    const ServerEntity server =
        ServerEntity::fromAppwriteDocument(QJsonDocument::fromJson(text.toUtf8()).object());
    if (storable(server))
      fuzz::check(selectedServerFromJson(selectedServerJson(server)) == server,
                  "the stored form changed the server", text);
  } catch (const std::invalid_argument&) {
  }
  try {
    const ServerEntity stored = selectedServerFromJson(text);
    if (storable(stored))
      fuzz::check(selectedServerFromJson(selectedServerJson(stored)) == stored,
                  "the stored form changed the server", text);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
