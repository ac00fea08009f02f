// The share-link reader on arbitrary text: a link yields one outbound that is a JSON object with
// a type and the given tag, nothing, or LinkDecodeError; the helpers beside it never throw.
#include "features/config/data/link_text.h"
#include "features/config/data/share_link_reader.h"
#include "fuzz_check.h"

#include <nlohmann/json.hpp>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString link = fuzz::inputText(data, size);
  const QString tag = QStringLiteral("fuzz-tag");
  try {
    if (const auto outbound = parseUrlToOutbound(link, tag)) {
      const auto json = nlohmann::ordered_json::parse(*outbound, nullptr, false);
      fuzz::check(!json.is_discarded(), "the outbound is not valid JSON",
                  QString::fromStdString(*outbound));
      fuzz::check(json.is_object() && json.contains("type") && json["type"].is_string(),
                  "the outbound has no type", QString::fromStdString(*outbound));
      fuzz::check(json.value("tag", std::string()) == tag.toStdString(),
                  "the outbound does not carry its tag", QString::fromStdString(*outbound));
      fuzz::check(json.dump() == *outbound, "the outbound is not compact JSON",
                  QString::fromStdString(*outbound));
    }
  } catch (const LinkDecodeError&) {
    // A clear failure: text in the link cannot be decoded.
  }
  // The helpers the reader runs first may refuse the text the same clear way.
  try {
    (void)stripVlessUrlNoise(link);
  } catch (const LinkDecodeError&) {
  }
  try {
    (void)manualParseHy2(link);
  } catch (const LinkDecodeError&) {
  }
  try {
    for (const QString& field : leftOutLinkFields(link))
      fuzz::check(!field.isEmpty() && field.size() < 16, "a left-out field has no plain name",
                  field);
  } catch (const LinkDecodeError&) {
  }
  return 0;
}
