// The development server's fault switches as README gives them: the help desk's address takes
// "refuse" (the desk starts down) and SIGUSR1 takes it down and brings it back; a fault for an
// address nothing listens on ends the server with a message that names the listeners.

#include "build_paths.h"
#include "support/free_port.h"
#include "support/wait.h"

#include <QProcess>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <csignal>

namespace velmorin {
namespace {

bool accepts(quint16 port) {
  QTcpSocket probe;
  probe.connectToHost(QStringLiteral("127.0.0.1"), port);
  return probe.waitForConnected(3000);
}

class HelpDeskDevServer : public ::testing::Test {
 protected:
  void start(const QStringList& extra) {
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QString::fromUtf8(build_paths::kPeersServer),
                 QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                             QStringLiteral("--plain"), QStringLiteral("127.0.0.1:0"),
                             QStringLiteral("--dns"), QStringLiteral("127.0.0.1:0"),
                             QStringLiteral("--help-desk"), QString::number(deskPort)} +
                     extra);
  }
  /// Waits until the server has printed `text`.
  bool printed(const char* text) {
    return test::waitUntil([&] {
             output += server.readAll();
             return output.contains(text) || server.state() == QProcess::NotRunning;
           }) &&
           output.contains(text);
  }
  void TearDown() override {
    if (server.state() != QProcess::NotRunning) {
      server.terminate();
      server.waitForFinished();
    }
  }

  quint16 deskPort = testing::freePort();
  QProcess server;
  QByteArray output;
};

TEST_F(HelpDeskDevServer, TheFaultSwitchTakesTheDeskDownAndUsr1BringsItBack) {
  start({QStringLiteral("--fault"), QStringLiteral("127.0.0.1:%1=refuse").arg(deskPort)});
  ASSERT_TRUE(printed("Development peers ready")) << output.toStdString();
  EXPECT_TRUE(output.contains("(down)")) << output.toStdString();
  EXPECT_FALSE(accepts(deskPort));

  ::kill(static_cast<pid_t>(server.processId()), SIGUSR1);
  ASSERT_TRUE(printed("Help desk back")) << output.toStdString();
  EXPECT_TRUE(accepts(deskPort));

  ::kill(static_cast<pid_t>(server.processId()), SIGUSR1);
  ASSERT_TRUE(printed("Help desk down")) << output.toStdString();
  EXPECT_FALSE(accepts(deskPort));
}

TEST_F(HelpDeskDevServer, AFaultForAnAddressNobodyListensOnEndsWithItsName) {
  const struct {
    const char* fault;
    const char* message;
  } cases[] = {{"127.0.0.9:1=refuse", "no listener 127.0.0.9:1"},
               {"DESK=delay:100", "the help desk takes the fault refuse only"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    output.clear();
    start({QStringLiteral("--fault"),
           QString::fromLatin1(c.fault).replace(QStringLiteral("DESK"),
                                                QStringLiteral("127.0.0.1:%1").arg(deskPort))});
    ASSERT_TRUE(server.waitForFinished(60000));
    output += server.readAll();
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_TRUE(output.contains(c.message)) << output.toStdString();
  }
}

}  // namespace
}  // namespace velmorin
