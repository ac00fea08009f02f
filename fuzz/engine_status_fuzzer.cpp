// The reader of the engine's status messages on arbitrary text: a status or SingboxFormatError.
#include "fuzz_check.h"
#include "singbox/model/singbox_format_error.h"
#include "singbox/model/singbox_status.h"

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const SingboxStatus status = SingboxStatus::fromEventText(fuzz::inputText(data, size));
    fuzz::check(
        status.kind() == SingboxStatus::Kind::stopped || (!status.alert() && !status.message()),
        "only a stopped status carries an alert or a message", status.toString());
    (void)status.toString();
    (void)qHash(status);
  } catch (const SingboxFormatError&) {
  }
  return 0;
}
