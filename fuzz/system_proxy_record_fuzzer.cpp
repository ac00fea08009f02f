// The system proxy record reader on an arbitrary file: a record it accepts is written back to the
// same record.
#include "core/platform/system_proxy_owner.h"
#include "fuzz_check.h"

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto record = readSystemProxyRecord(bytes);
  if (record) {
    const auto again = readSystemProxyRecord(writeSystemProxyRecord(*record));
    fuzz::check(again.has_value() && *again == *record, "the record does not survive writing",
                QString::fromUtf8(bytes));
  }
  return 0;
}
