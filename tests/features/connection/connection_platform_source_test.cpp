#include "features/connection/data/connection_platform_source.h"

#include "features/connection/connection_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::await;

TEST(ConnectionPrivilege, RootOrNetAdminCapabilityIsPrivileged) {
  QTemporaryDir dir;
  const QString status = dir.filePath("status");
  const struct {
    const char* capEff;
    long long euid;
    bool privileged;
  } cases[] = {
      {"0000000000000000", 1000, false},
      {"0000000000001000", 1000, true},   // CAP_NET_ADMIN (bit 12) alone
      {"000001ffffffefff", 1000, false},  // everything but CAP_NET_ADMIN
      {"0000000000000000", 0, true},      // root
  };
  for (const auto& c : cases) {
    QFile file(status);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray("Name:\tvelmorinvpn\nCapInh:\t0000000000000000\nCapPrm:\t") + c.capEff +
               "\nCapEff:\t" + c.capEff + "\nCapBnd:\t000001ffffffffff\n");
    file.close();
    ConnectionPlatformSourceImpl source(status, c.euid);
    EXPECT_EQ(await(source.checkPrivilege()), c.privileged) << c.capEff << " euid " << c.euid;
  }
}

TEST(ConnectionPrivilege, FailedQueryCountsAsPrivileged) {
  auto log = test::LogRecorder::install();
  ConnectionPlatformSourceImpl source(QStringLiteral("/nonexistent/status"), 1000);
  EXPECT_TRUE(await(source.checkPrivilege()));
  EXPECT_TRUE(log->contains("WARNING ConnectionPlatformSourceImpl: error checking privilege"));
  test::LogRecorder::uninstall();
}

}  // namespace
}  // namespace velmorin
