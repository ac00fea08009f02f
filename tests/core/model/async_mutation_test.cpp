#include "core/model/async_mutation.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velmorin;

TEST(FrameworkResultsAsyncMutation, TextForms) {
  EXPECT_EQ(AsyncMutation::idle().toString(), QStringLiteral("AsyncMutation.idle()"));
  EXPECT_EQ(AsyncMutation::inProgress().toString(), QStringLiteral("AsyncMutation.inProgress()"));
  EXPECT_EQ(AsyncMutation::success().toString(), QStringLiteral("AsyncMutation.success()"));
  EXPECT_EQ(AsyncMutation::fail(AnyError::of(std::runtime_error("boom")),
                                StackTrace(QStringLiteral("#0 main")))
                .toString(),
            QStringLiteral("AsyncMutation.fail(error: boom, stackTrace: #0 main)"));
}

TEST(FrameworkResultsAsyncMutation, StructuralEquality) {
  const AnyError error = AnyError::of(std::runtime_error("boom"));
  const StackTrace stack(QStringLiteral("#0 main"));
  const AsyncMutation failed = AsyncMutation::fail(error, stack);

  EXPECT_EQ(AsyncMutation::idle(), AsyncMutation::idle());
  EXPECT_NE(AsyncMutation::idle(), AsyncMutation::inProgress());
  EXPECT_NE(AsyncMutation::success(), AsyncMutation::inProgress());
  EXPECT_EQ(failed, AsyncMutation::fail(error, stack));
  EXPECT_NE(failed, AsyncMutation::fail(AnyError::of(std::runtime_error("boom")), stack))
      << "another thrown object";
  EXPECT_NE(failed, AsyncMutation::fail(error, StackTrace(QStringLiteral("#0 other"))));
  EXPECT_NE(failed, AsyncMutation::success());

  ASSERT_NE(failed.failure(), nullptr);
  EXPECT_EQ(failed.failure()->error, error);
  EXPECT_EQ(AsyncMutation::success().failure(), nullptr);
}
