// The subscription and plan records, the payment function's request and answer, and the
// subscription, plans and payment link read from the local backend.

#include "features/subscription/model/subscription.h"
#include "features/subscription/notifier/user_subscription.h"

#include "servers/dev_sample.h"
#include "subscription_test_support.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace subscription_test;

QJsonObject validDocument() {
  return QJsonDocument::fromJson(
             R"({"$id":"s1","$collectionId":"subscriptions","$databaseId":"velmorinvpn",
      "$createdAt":"2026-01-01T00:00:00.000+00:00","$updatedAt":"2026-01-01T00:00:00.000+00:00",
      "userId":"u1","planId":"month","status":"active","startDate":"2026-01-01T00:00:00.000+00:00",
      "endDate":"2026-02-01T00:00:00.000+00:00","nextBillingDate":null,"amount":199,"currency":"RUB",
      "isTrial":false,"metadata":{"a":1}})")
      .object();
}

TEST(SubscriptionRecord, ReadsThePlanStatusAndEndDate) {
  const SubscriptionRecord s = SubscriptionRecord::fromDocument(validDocument());
  EXPECT_EQ(s.planId, "month");
  EXPECT_EQ(s.status, "active");
  ASSERT_TRUE(s.endDate);
  EXPECT_EQ(*s.endDate, QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC));

  QJsonObject open = validDocument();
  open.remove(QStringLiteral("endDate"));
  EXPECT_FALSE(SubscriptionRecord::fromDocument(open).endDate);
  open.insert(QStringLiteral("endDate"), QJsonValue::Null);
  EXPECT_FALSE(SubscriptionRecord::fromDocument(open).endDate);
}

TEST(SubscriptionRecord, RejectsMissingFieldsWrongTypesAndBadTimes) {
  const struct {
    const char* key;
    QJsonValue value;  // Undefined: removed
  } cases[] = {
      {"planId", QJsonValue::Undefined},
      {"$createdAt", QJsonValue::Undefined},
      {"status", 1},
      {"startDate", "not a date"},
      {"startDate", QJsonValue::Null},
      {"endDate", "31.01.2026"},
      {"nextBillingDate", "soon"},
      {"lastPaymentDate", 5},
      {"amount", "199"},
      {"isTrial", "no"},
      {"metadata", "{}"},
      {"userId", QJsonValue::Null},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    QJsonObject d = validDocument();
    if (c.value.isUndefined())
      d.remove(QLatin1String(c.key));
    else
      d.insert(QLatin1String(c.key), c.value);
    EXPECT_THROW(SubscriptionRecord::fromDocument(d), SubscriptionFormatError);
  }
}

TEST(SubscriptionRecord, ActiveAndFreeFlags) {
  const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
  const std::optional<QDateTime> past = now.addSecs(-1), future = now.addDays(1), none;
  const struct {
    const char* plan;
    const char* status;
    std::optional<QDateTime> end;
    bool active, free;
  } cases[] = {
      {"month", "active", future, true, false},    {"month", "active", none, true, false},
      {"month", "active", past, false, false},     {"month", "active", now, false, false},
      {"month", "canceled", future, false, false}, {"month", "ACTIVE", future, false, false},
      {"plan_free", "expired", past, false, true}, {"plan_free", "active", none, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.plan) + " " + c.status);
    const SubscriptionRecord s{QLatin1String(c.plan), QLatin1String(c.status), c.end};
    EXPECT_EQ(s.isActive(now), c.active);
    EXPECT_EQ(s.isFree(), c.free);
  }
}

TEST(SubscriptionPlan, ReadsDocumentsAndShowsWholePrices) {
  const auto plan = [](const char* json) {
    return Plan::fromDocument(QJsonDocument::fromJson(json).object());
  };
  const Plan p = plan(
      R"({"$id":"m","name":"1 month","price":299.9,"currency":"RUB","duration_days":30,"is_active":true})");
  EXPECT_EQ(p, (Plan{"m", "1 month", 299.9, "RUB"}));
  EXPECT_EQ(p.priceText(), "299 RUB");
  EXPECT_EQ((Plan{"y", "", 1990, "USD"}).priceText(), "1990 USD");
  EXPECT_NO_THROW(plan(
      R"({"$id":"m","name":"n","price":1,"currency":"RUB","duration_days":30,"is_active":false,"description":null})"));
  for (
      const char* bad :
      {R"({"$id":"m","name":"n","price":"1","currency":"RUB","duration_days":30,"is_active":true})",
       R"({"$id":"m","name":"n","price":1,"currency":"RUB","is_active":true})",
       R"({"$id":"m","name":"n","price":1,"currency":"RUB","duration_days":30,"is_active":1})",
       R"({"$id":"m","name":"n","price":1,"currency":"RUB","duration_days":30,"is_active":true,"description":2})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(plan(bad), SubscriptionFormatError);
  }
}

TEST(SubscriptionPayment, RequestBodyHasItsMembersInOrder) {
  EXPECT_EQ(paymentRequestBody("u1", "year", "sbp"),
            R"({"userId":"u1","planId":"year","method":"sbp"})");
  EXPECT_EQ(paymentRequestBody("u\"1", "a\\b", "all"),
            R"({"userId":"u\"1","planId":"a\\b","method":"all"})");
}

TEST(SubscriptionPayment, AnswerGivesTheLinkNothingOrTheError) {
  EXPECT_EQ(readPaymentAnswer(R"({"paymentUrl":"https://pay.example/x"})"),
            QStringLiteral("https://pay.example/x"));
  EXPECT_EQ(readPaymentAnswer(R"({"paymentUrl":null})"), std::nullopt);
  EXPECT_EQ(readPaymentAnswer(R"({"ok":true})"), std::nullopt);
  const struct {
    const char* body;
    const char* message;
  } errors[] = {{R"({"error":"Unknown plan","paymentUrl":"https://x"})", "Unknown plan"},
                {R"({"error":42})", "42"},
                {R"({"error":{"code":1}})", R"({"code":1})"}};
  for (const auto& e : errors) {
    SCOPED_TRACE(e.body);
    try {
      readPaymentAnswer(QString::fromUtf8(e.body));
      ADD_FAILURE() << "no error";
    } catch (const PaymentError& error) {
      EXPECT_STREQ(error.what(), e.message);
    }
  }
  EXPECT_THROW(readPaymentAnswer("<html>"), SubscriptionFormatError);
  EXPECT_THROW(readPaymentAnswer("[1]"), SubscriptionFormatError);
}

TEST(SubscriptionPayment, OnlyPagesOfThePaymentHostsOpen) {
  const QStringList hosts{"pay.example", "127.0.0.1"};
  const struct {
    const char* link;
    bool opens;
  } cases[] = {
      {"https://pay.example/checkout?id=1", true},
      {"HTTPS://PAY.EXAMPLE/x", true},
      {"http://pay.example/x", false},
      {"https://evil.example/x", false},
      {"https://pay.example.evil.example/x", false},
      {"https://user@pay.example/x", false},
      {"http://127.0.0.1:18443/pay/1", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(isPaymentLink(QUrl(QString::fromLatin1(c.link)), hosts), c.opens);
  }
  EXPECT_TRUE(paymentHosts().contains(QStringLiteral("127.0.0.1")));  // the local profile
}

class SubscriptionBackend : public ::testing::Test, public BackendFixture {};

TEST_F(SubscriptionBackend, ReadsOnlyTheNewestDocumentOfTheUser) {
  const AppwriteUser user = signIn();
  local.backend.putDocument("subscriptions",
                            subscriptionDocument(user.id, "old", "2026-01-01T00:00:00.000+00:00"));
  local.backend.putDocument(
      "subscriptions", subscriptionDocument(user.id, "newest", "2026-03-01T00:00:00.000+00:00"));
  local.backend.putDocument(
      "subscriptions", subscriptionDocument(user.id, "middle", "2026-02-01T00:00:00.000+00:00"));
  local.backend.putDocument("subscriptions", subscriptionDocument("someone-else", "other",
                                                                  "2026-04-01T00:00:00.000+00:00"));
  auto c = makeContainer(user);
  const auto s = test::await(c->future(userSubscriptionProvider));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->planId, "newest");
}

TEST_F(SubscriptionBackend, NoDocumentOrNobodySignedInIsNone) {
  const AppwriteUser user = signIn();
  EXPECT_EQ(test::await(makeContainer(user)->future(userSubscriptionProvider)), std::nullopt);
  const int before = requestsTo("/collections/subscriptions/");
  EXPECT_EQ(test::await(makeContainer(std::nullopt)->future(userSubscriptionProvider)),
            std::nullopt);
  EXPECT_EQ(requestsTo("/collections/subscriptions/"), before);
}

TEST_F(SubscriptionBackend, ABadDocumentFailsThreeTimesThenTheStateIsTheError) {
  const AppwriteUser user = signIn();
  local.backend.putDocument(
      "subscriptions",
      subscriptionDocument(user.id, "month", "2026-01-01T00:00:00.000+00:00", "yesterday"));
  auto c = makeContainer(user);
  auto sub = c->listen(userSubscriptionProvider, [](const auto&) {});
  ASSERT_TRUE(runUntil([&] { return !c->read(userSubscriptionProvider).isLoading(); }));
  const auto state = c->read(userSubscriptionProvider);
  ASSERT_TRUE(state.hasError());
  EXPECT_NE(state.errorOrNull()->as<SubscriptionFormatError>(), nullptr);
  EXPECT_EQ(requestsTo("/collections/subscriptions/"), 3);

  // A reload that fails again keeps the state an error; one that succeeds gives the value.
  local.backend.putDocument("subscriptions",
                            subscriptionDocument(user.id, "year", "2026-05-01T00:00:00.000+00:00"));
  auto refresh = c->notifier(userSubscriptionProvider).refreshSubscription();
  EXPECT_TRUE(c->read(userSubscriptionProvider).isLoading());
  ASSERT_TRUE(runUntil([&] { return !c->read(userSubscriptionProvider).isLoading(); }));
  ASSERT_TRUE(c->read(userSubscriptionProvider).hasValue());
  EXPECT_EQ(c->read(userSubscriptionProvider).valueOrNull()->value().planId, "year");
}

// A failed account operation (a wrong current password) keeps the user, and the subscription
// with it instead of turning it into that operation's error.
TEST_F(SubscriptionBackend, AFailedAccountOperationKeepsTheSubscription) {
  const AppwriteUser user = signIn();
  local.backend.putDocument(
      "subscriptions", subscriptionDocument(user.id, "month", "2026-01-01T00:00:00.000+00:00"));
  auto c = makeContainer(user);
  auto sub = c->listen(userSubscriptionProvider, [](const auto&) {});
  ASSERT_TRUE(runUntil([&] {
    return c->read(userSubscriptionProvider).hasValue() &&
           !c->read(userSubscriptionProvider).isLoading();
  }));
  EXPECT_THROW(test::await(c->notifier(currentUserProvider)
                               .updatePassword(QStringLiteral("new-pass-123"),
                                               QStringLiteral("wrong-pass"))),
               AppwriteException);
  ASSERT_TRUE(c->read(currentUserProvider).hasError());
  ASSERT_TRUE(runUntil([&] { return !c->read(userSubscriptionProvider).isLoading(); }));
  const auto state = c->read(userSubscriptionProvider);
  EXPECT_FALSE(state.hasError());
  ASSERT_TRUE(state.hasValue() && *state.valueOrNull());
  EXPECT_EQ(state.valueOrNull()->value().planId, "month");
}

TEST_F(SubscriptionBackend, PlansAreTheActiveOnesCheapestFirst) {
  const auto plan = [&](const char* id, double price, bool active) {
    local.backend.putDocument("plans", {{"$id", id},
                                        {"name", id},
                                        {"price", price},
                                        {"currency", "RUB"},
                                        {"duration_days", 30},
                                        {"is_active", active}});
  };
  plan("year", 1990, true);
  plan("retired", 10, false);
  plan("month", 199, true);
  plan("plan_free", 0, true);
  auto c = makeContainer(std::nullopt);
  QStringList ids;
  for (const Plan& p : test::await(c->future(availablePlansProvider))) ids << p.id;
  EXPECT_EQ(ids, (QStringList{"plan_free", "month", "year"}));
}

TEST_F(SubscriptionBackend, PlansThatCannotBeReadGiveAnEmptyListAfterThreeTries) {
  local.backend.putDocument("plans", {{"$id", "broken"},
                                      {"name", "x"},
                                      {"price", "free"},
                                      {"currency", "RUB"},
                                      {"duration_days", 30},
                                      {"is_active", true}});
  auto c = makeContainer(std::nullopt);
  auto sub = c->listen(availablePlansProvider, [](const auto&) {});
  ASSERT_TRUE(runUntil([&] { return !c->read(availablePlansProvider).isLoading(); }));
  ASSERT_TRUE(c->read(availablePlansProvider).hasValue());
  EXPECT_TRUE(c->read(availablePlansProvider).valueOrNull()->isEmpty());
  EXPECT_EQ(requestsTo("/collections/plans/"), 3);
}

TEST_F(SubscriptionBackend, PaymentLinkComesFromTheFunctionAndErrorsAreThrown) {
  const AppwriteUser user = signIn();
  local.backend.putDocument("plans", {{"$id", "month"},
                                      {"name", "1 month"},
                                      {"price", 199},
                                      {"currency", "RUB"},
                                      {"duration_days", 30},
                                      {"is_active", true}});
  auto c = makeContainer(user);
  auto& notifier = c->notifier(userSubscriptionProvider);
  const auto link = test::await(notifier.initiateSubscription("month", "sbp"));
  ASSERT_TRUE(link);
  EXPECT_TRUE(isPaymentLink(QUrl(*link), paymentHosts())) << link->toStdString();
  const auto& execution = local.host.requests().back();
  EXPECT_EQ(QJsonDocument::fromJson(execution.body).object().value("body").toString(),
            paymentRequestBody(user.id, "month", "sbp"));

  try {
    test::await(notifier.initiateSubscription("no-such-plan", "all"));
    ADD_FAILURE() << "no error";
  } catch (const PaymentError& e) {
    EXPECT_STREQ(e.what(), "Unknown plan");
  }
}

TEST_F(SubscriptionBackend, SignedOutPaymentFailsWithoutARequest) {
  auto c = makeContainer(std::nullopt);
  const auto before = local.host.requests().size();
  try {
    test::await(c->notifier(userSubscriptionProvider).initiateSubscription("month", "sbp"));
    ADD_FAILURE() << "no error";
  } catch (const PaymentError& e) {
    EXPECT_STREQ(e.what(), "User not logged in.");
  }
  EXPECT_EQ(local.host.requests().size(), before);
}

TEST_F(SubscriptionBackend, TheDevelopmentSampleOffersPlansAndSubscriptions) {
  const auto accounts = peers::loadSampleData(local.backend, peers::sampleDir(), kPassword,
                                              QStringLiteral("127.0.0.1:18443"));
  for (const auto& sample : accounts) {
    SCOPED_TRACE(sample.email.toStdString());
    AppwriteClient own(local.config(std::make_shared<MemoryCookieStorage>()));
    AppwriteAccount account(own);
    test::await(account.createEmailPasswordSession(sample.email, sample.password));
    const AppwriteUser user = test::await(account.get());
    client = own;
    auto c = makeContainer(user);
    QStringList ids;
    for (const Plan& p : test::await(c->future(availablePlansProvider))) ids << p.id;
    EXPECT_EQ(ids, (QStringList{"plan_free", "month", "half_year", "year"}));
    const auto subscription = test::await(c->future(userSubscriptionProvider));
    ASSERT_EQ(subscription.has_value(), sample.premium);  // the free user has none
    if (subscription) {
      EXPECT_FALSE(subscription->isFree());
      EXPECT_TRUE(subscription->isActive(QDateTime::currentDateTimeUtc()));
    }
  }
}

class AnsweringFunctions : public AppwriteFunctions {
 public:
  explicit AnsweringFunctions(AppwriteExecution execution) : execution_(std::move(execution)) {}
  QCoro::Task<AppwriteExecution> createExecution(QString, std::optional<QString>, bool) override {
    co_return AppwriteExecution(execution_);
  }

 private:
  AppwriteExecution execution_;
};

TEST_F(SubscriptionBackend, AnExecutionThatDidNotCompleteIsAServerError) {
  const AppwriteUser user = signIn();
  AppwriteExecution failed;
  failed.status = QStringLiteral("failed");
  failed.responseBody = QStringLiteral(R"({"paymentUrl":"https://127.0.0.1/pay/x"})");
  auto c = makeContainer(
      user, {appwriteFunctionsProvider.overrideWithValue(
                std::shared_ptr<AppwriteFunctions>(std::make_shared<AnsweringFunctions>(failed)))});
  try {
    test::await(c->notifier(userSubscriptionProvider).initiateSubscription("month", "all"));
    ADD_FAILURE() << "no error";
  } catch (const PaymentError& e) {
    EXPECT_STREQ(e.what(), "Server error (status failed)");
  }
}

}  // namespace
}  // namespace velmorin
