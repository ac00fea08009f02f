// The reader of the engine's outbound-group messages on arbitrary text: groups that write back
// to the same groups, or SingboxFormatError.
#include "fuzz_check.h"
#include "singbox/model/singbox_format_error.h"
#include "singbox/model/singbox_outbound_group.h"

#include <nlohmann/json.hpp>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const QList<SingboxOutboundGroup> groups =
        SingboxOutboundGroup::listFromJsonText(fuzz::inputText(data, size));
    for (const SingboxOutboundGroup& group : groups) {
      fuzz::check(SingboxOutboundGroup::fromJson(group.toJson()) == group,
                  "a group does not read back from its own JSON", group.toString());
      (void)qHash(group);
    }
  } catch (const SingboxFormatError&) {
  }
  return 0;
}
