// The reader of the engine's log lines on arbitrary text: it never fails, and its record keeps
// what the line said.
#include "features/log/data/log_parser.h"
#include "fuzz_check.h"

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString line = fuzz::inputText(data, size);
  const LogEntity entity = LogParser::parseSingbox(line);
  const QString text = entity.toString();
  fuzz::check(entity.message == entity.message.trimmed(), "the message is not trimmed", text);
  fuzz::check(!entity.time || entity.time->isValid(), "an invalid time was kept", text);
  const QString stripped = LogParser::stripAnsi(line);
  if (entity.time) fuzz::check(stripped.size() >= 26, "a time was read from a short line", text);
  if (!entity.time && !entity.level)
    fuzz::check(entity.message == stripped.trimmed(), "a line without time and level lost text",
                text);
  if (entity.level && !entity.time)
    fuzz::check(stripped.startsWith(logLevelWord(*entity.level)),
                "a level that does not start the line", text);
  return 0;
}
