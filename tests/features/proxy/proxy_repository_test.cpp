// The outbound-group repository: its streams over the engine service and the stand-in engine
// (messages posted to the service's ports), its engine calls over a recording service.
#include "features/proxy/data/proxy_repository.h"

#include "proxy_test_support.h"
#include "singbox/service/engine_test_support.h"
#include "singbox/service/ffi_singbox_service.h"
#include "singbox/service/service_test_support.h"
#include "support/engine_library.h"
#include "support/wait.h"

#include <QDir>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using testing::LogRecorder;
using testing::RecordingBindings;

// One message serves all the stream tests. Its first group has an automatic member, a member
// tagged §hide§ and a plain one, so the two streams give different tag lists for the same text.
const QString kMessage =
    QStringLiteral(R"([{"tag":"select","type":"selector","selected":"auto","items":[)"
                   R"({"tag":"auto","type":"urltest","url-test-delay":0},)"
                   R"({"tag":"node§hide§","type":"vless","url-test-delay":7},)"
                   R"({"tag":"de","type":"vless","url-test-delay":40}]},)"
                   R"({"tag":"auto","type":"urltest","selected":"de"}])");

/// One line per result: "data <first group's member tags>" or "failure <error text>".
QString describe(const ProxyGroupsResult& result) {
  // The text of an engine command error is shown as it is; a failure without an error, or with one
  // of another type, reads as "other", so an unexpected kind of failure breaks the comparison.
  if (result.isLeft()) {
    const auto& error = result.left().error();
    const auto* command = error ? error->as<SingboxCommandError>() : nullptr;
    return QStringLiteral("failure ") + (command ? command->text() : QStringLiteral("other"));
  }
  QStringList tags;
  for (const auto& item : result.right().first().items()) tags << item.tag();
  return QStringLiteral("data ") + tags.join(u',');
}

class ProxiesRepositoryStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    SingboxBindings::setLibraryPath(testing::standInEnginePath());
    bindings_ = std::make_unique<RecordingBindings>();
    // The service gets a reference into the bindings through a raw pointer, so the bindings must
    // outlive it.
    service_ = std::make_shared<FFISingboxService>(
        [b = bindings_.get()]() -> SingboxNativeLibrary& { return b->library(); });
    repository_ = std::make_unique<ProxyRepositoryImpl>(service_);
  }
  // Released from the user down to what it uses: the repository, then the service, and after that
  // the library path is cleared. The bindings go last, with the fixture itself.
  void TearDown() override {
    repository_.reset();
    service_.reset();
    SingboxBindings::setLibraryPath({});
  }

  /// Posts the texts to the port of the latest `command` client and collects what arrives.
  QStringList run(const Stream<ProxyGroupsResult>& stream, qint32 command,
                  const QStringList& texts) {
    // Declared before the subscription, so it is destroyed after it and the callback's reference
    // stays valid.
    QStringList events;
    auto sub = stream.listen([&](const ProxyGroupsResult& r) { events << describe(r); });
    // The port is looked up after the stream has been opened, and the command number has to belong
    // to that stream, or the texts would go to another client's port.
    for (const QString& text : texts)
      RecordingBindings::post(RecordingBindings::lastPort(command), text);
    // A timeout is recorded as a test failure without stopping, and the events that did arrive are
    // returned for the comparison.
    EXPECT_TRUE(test::waitUntil([&] { return events.size() >= texts.size(); }));
    return events;
  }

  LogRecorder log_;
  std::unique_ptr<RecordingBindings> bindings_;
  std::shared_ptr<FFISingboxService> service_;
  std::unique_ptr<ProxyRepositoryImpl> repository_;
};

// The good message after the error shows that an engine error does not end the stream. The hidden
// member is absent from both data lines.
TEST_F(ProxiesRepositoryStreams, AnErrorMessageIsOneFailureAndTheNextMessageIsDataAgain) {
  const QStringList events = run(repository_->watchProxies(), 5,
                                 {kMessage, QStringLiteral("error:engine gone"), kMessage});
  EXPECT_EQ(events, (QStringList{"data auto,de", "failure engine gone", "data auto,de"}));
  EXPECT_TRUE(log_.lines().contains("ProxyRepositoryImpl|Error|error watching proxies"))
      << log_.lines().join('\n').toStdString();
}

// The same message as above, but here node§hide§ stays in the list, since the active outbound may
// be a hidden one.
TEST_F(ProxiesRepositoryStreams, ActiveGroupsKeepHiddenMembers) {
  const QStringList events =
      run(repository_->watchActiveProxies(), 13, {kMessage, QStringLiteral("error:x")});
  EXPECT_EQ(events, (QStringList{"data auto,node§hide§,de", "failure x"}));
  EXPECT_TRUE(log_.lines().contains("ProxyRepositoryImpl|Error|error watching active proxies"));
}

// The refusal comes out of the watch call itself, before there is a stream to listen to, and not
// as a failure result in the stream.
TEST_F(ProxiesRepositoryStreams, ARefusedCommandClientIsThrownByTheWatchCall) {
  qputenv("VELMORIN_ENGINE_FAIL", "startCommandClient");
  EXPECT_THROW((void)repository_->watchProxies(), SingboxCommandError);
  EXPECT_THROW((void)repository_->watchActiveProxies(), SingboxCommandError);
  // The variable holds for the whole process, so it must be removed or later tests would be
  // refused as well. The checks above do not stop the test, so this line is reached when they
  // fail.
  qunsetenv("VELMORIN_ENGINE_FAIL");
}

TEST(ProxiesRepositoryCalls, UrlTestsRunOnlyOnAutoOrSelectAndEngineAnswersBecomeFailures) {
  LogRecorder log;
  auto service = std::make_shared<test::RecordingEngineService>();
  ProxyRepositoryImpl repository(service);

  // "de" and the empty tag name no testable group, so both run on "select", each with a warning:
  // four calls and two warnings. The engine service records a call when its task runs, which is
  // why run() is awaited.
  for (const QString& tag :
       {QStringLiteral("auto"), QStringLiteral("select"), QStringLiteral("de"), QString()})
    EXPECT_TRUE(test::await(repository.urlTest(tag).run()).isRight());
  EXPECT_EQ(service->calls,
            (QStringList{"urlTest auto", "urlTest select", "urlTest select", "urlTest select"}));
  EXPECT_EQ(log.lines().count("ProxyRepositoryImpl|Warning|only proxy group can do url test"), 2);

  // The engine answers with a plain text. The repository wraps it as an unexpected failure that
  // keeps the text and has an empty stack trace.
  service->answer = QStringLiteral("outbound not found: nowhere");
  const auto refused = test::await(repository.selectProxy("select", "nowhere").run());
  ASSERT_TRUE(refused.isLeft());
  EXPECT_EQ(refused.left(),
            ProxyFailure::unexpected(QStringLiteral("outbound not found: nowhere")));
  EXPECT_TRUE(refused.left().unexpected()->stackTrace.isEmpty());
  EXPECT_EQ(service->calls.last(), "select select nowhere");

  // The fake checks this before its answer, so the error text still set above plays no part. The
  // exception must come back as a failure result and not escape from the task.
  service->throws = true;
  const auto thrown = test::await(repository.urlTest("auto").run());
  ASSERT_TRUE(thrown.isLeft());
  EXPECT_EQ(thrown.left().kind(), ProxyFailure::Kind::unexpected);
  EXPECT_EQ(thrown.left().error()->toString(), "library missing");
}

}  // namespace
}  // namespace velmorin
