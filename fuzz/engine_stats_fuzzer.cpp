// The reader of the engine's statistics messages on arbitrary text: counters that write back to
// the same counters, or SingboxFormatError.
#include "fuzz_check.h"
#include "singbox/model/singbox_format_error.h"
#include "singbox/model/singbox_stats.h"

#include <nlohmann/json.hpp>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const SingboxStats stats = SingboxStats::fromJsonText(fuzz::inputText(data, size));
    fuzz::check(SingboxStats::fromJson(stats.toJson()) == stats,
                "the counters do not read back from their own JSON", stats.toString());
  } catch (const SingboxFormatError&) {
  }
  return 0;
}
