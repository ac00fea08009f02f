#include "core/async/stream_exception_handler.h"

#include <gtest/gtest.h>

using namespace velmorin;

namespace {

TEST(FrameworkAsyncStreamExceptionHandler, ErrorEventsBecomeFailureValuesInOrder) {
  StreamController<int> source;
  auto results = StreamExceptionHandler::handleExceptions(
      source.stream(),
      [](const AnyError& e, const StackTrace&) { return "mapped " + e.toString(); });
  QStringList seen;
  auto sub = results.listen(
      [&](const Result<QString, int>& r) {
        seen << r.fold([](const QString& f) { return "failure: " + f; },
                       [](int v) { return "value: " + QString::number(v); });
      },
      [&](const AnyError&, const StackTrace&) { seen << "error event"; }, [&] { seen << "done"; });
  source.add(1);
  source.addError(AnyError::of(std::runtime_error("lost")));
  source.add(2);
  source.close();
  EXPECT_EQ(seen, (QStringList{"value: 1", "failure: mapped lost", "value: 2", "done"}));
}

}  // namespace
