#include "support/wait.h"
#include "update_test_support.h"

#include <QTest>

namespace velmorin {
namespace {

using namespace update_test;
using DownloadKind = UpdateDownloadState::Kind;

const QString kName = QStringLiteral("VelmorinVPN-1.43.0-x86_64.AppImage");
const QString kPath = QStringLiteral("/updates/") + kName;

QByteArray installerBytes() {
  QByteArray bytes;
  for (int i = 0; i < 300000; ++i) bytes.append(char('a' + i % 26));
  return bytes;
}

class UpdateDownload : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    peer->putFile(kName, bytes);
    renew();
  }
  /// A new container (a new run of the client), its download states recorded.
  void renew() {
    subscription.reset();
    states.clear();
    makeContainer();
    subscription = std::make_unique<ProviderSubscription>(container->listen(
        updateDownloaderProvider, [this](const UpdateDownloadState& s) { states.push_back(s); },
        true));
  }
  void TearDown() override {
    subscription.reset();
    UpdateFixture::TearDown();
  }
  QString installer() { return downloads().filePath("velmorinvpn-update-43.AppImage"); }
  QString part() { return installer() + ".part"; }
  /// Starts the download; the caller drives the retry waits.
  QCoro::Task<std::optional<QString>> start() {
    return downloader().ensureDownloaded(release(43, kName));
  }
  int retryWarnings() const {
    return messages("UpdateDownloaderNotifier", LogSeverity::Warning).filter("retrying in").size();
  }

  const QByteArray bytes = installerBytes();
  std::vector<UpdateDownloadState> states;
  std::unique_ptr<ProviderSubscription> subscription;
};

TEST_F(UpdateDownload, DownloadsWithProgressAndPlainEncoding) {
  const std::optional<QString> path = run(start());
  ASSERT_EQ(path, installer());
  EXPECT_EQ(readAll(*path), bytes);
  EXPECT_FALSE(QFile::exists(part()));
  EXPECT_EQ(states.front(), UpdateDownloadState::idle());
  EXPECT_EQ(states.at(1), UpdateDownloadState::inProgress(43));
  EXPECT_EQ(states.back(), UpdateDownloadState::ready(43));
  ASSERT_GE(states.size(), 4u) << "progress was published";
  EXPECT_EQ(states.at(states.size() - 2), UpdateDownloadState::inProgress(43, 1.0));
  ASSERT_EQ(host.requests().size(), 1u);
  EXPECT_EQ(host.requests()[0].header("accept-encoding"), "identity");
  EXPECT_EQ(ranges(kPath), QList<QByteArray>{""});

  // A complete installer from an earlier run is reused without a request.
  renew();
  host.clearRequests();
  EXPECT_EQ(run(start()), installer());
  EXPECT_TRUE(host.requests().empty());
  EXPECT_EQ(downloader().state(), UpdateDownloadState::ready(43));
}

TEST_F(UpdateDownload, ResumesOrRestartsAsTheAnswerFits) {
  const struct {
    const char* name;
    QByteArray partial;
    bool ignoreRange;
    qint64 rangeShift;
    QList<QByteArray> expectedRanges;
  } cases[] = {
      {"206 appends", bytes.left(1000), false, 0, {"bytes=1000-"}},
      {"200 restarts from the start", QByteArray(1000, 'x'), true, 0, {"bytes=1000-"}},
      {"206 at another offset restarts", bytes.left(1000), false, -10, {"bytes=1000-", ""}},
      {"416 of the partial size is complete", bytes, false, 0, {"bytes=300000-"}},
      {"416 of another size restarts", bytes + "junk", false, 0, {"bytes=300004-", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    renew();
    host.clearRequests();
    peer->ignoreRange = c.ignoreRange;
    peer->rangeShift = c.rangeShift;
    QFile::remove(installer());
    write(part(), c.partial);
    ASSERT_EQ(run(start()), installer());
    EXPECT_EQ(readAll(installer()), bytes);
    EXPECT_EQ(ranges(kPath), c.expectedRanges);
  }
}

TEST_F(UpdateDownload, RetriesOnlyTransientFailures) {
  const struct {
    const char* name;
    QList<int> statuses;
    int retries;
    bool ready;
  } cases[] = {
      {"404 fails at once", {404}, 0, false},
      {"503 then success", {503}, 1, true},
      {"429 twice then success", {429, 429}, 2, true},
      {"500 four times fails", {500, 500, 500, 500}, 3, false},
  };
  const Millis waits[] = {Millis(2000), Millis(5000), Millis(10000)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    renew();
    printer->records.clear();
    host.clearRequests();
    QFile::remove(installer());
    peer->nextStatuses = c.statuses;
    auto task = start();
    for (int retry = 0; retry < c.retries; ++retry) {
      ASSERT_TRUE(test::waitUntil([&] { return retryWarnings() == retry + 1; }));
      clock.advance(waits[retry]);
    }
    const std::optional<QString> path = run(std::move(task));
    EXPECT_EQ(path.has_value(), c.ready);
    EXPECT_EQ(host.requests().size(), std::size_t(c.retries + 1));
    EXPECT_EQ(retryWarnings(), c.retries);
    EXPECT_EQ(downloader().state().kind, c.ready ? DownloadKind::ready : DownloadKind::failed);
  }
}

TEST_F(UpdateDownload, ACertificateErrorIsNotRetried) {
  const QString tls = host.listen(QHostAddress(QStringLiteral("127.0.0.1")));
  host.setFault(tls, peers::EndpointFault::badCertificate(
                         peers::TlsIdentity::load(peers::devCaDir(), "untrusted")));
  RemoteVersionEntity v = release(43, kName);
  v.updateUrl = host.baseUrl(tls) + kPath;
  EXPECT_EQ(run(downloader().ensureDownloaded(v)), std::nullopt);
  EXPECT_EQ(downloader().state(), UpdateDownloadState::failed(43));
  EXPECT_EQ(retryWarnings(), 0);
}

TEST_F(UpdateDownload, CancellingDuringARetryWaitEndsIdleAndKeepsThePartialFile) {
  write(part(), bytes.left(10));
  peer->nextStatuses = {503, 503};
  auto task = start();
  ASSERT_TRUE(test::waitUntil([&] { return retryWarnings() == 1; }));
  clock.advance(Millis(2000));
  ASSERT_TRUE(test::waitUntil([&] { return retryWarnings() == 2; }));
  downloader().cancel();
  EXPECT_EQ(run(std::move(task)), std::nullopt);
  EXPECT_EQ(downloader().state(), UpdateDownloadState::idle());
  EXPECT_EQ(host.requests().size(), 2u) << "no third attempt";
  EXPECT_EQ(readAll(part()), bytes.left(10));
  EXPECT_EQ(messages("UpdateDownloaderNotifier", LogSeverity::Info)
                .count("Update download cancelled by user"),
            1);
}

TEST_F(UpdateDownload, ANewVersionSupersedesTheRunningDownload) {
  peer->putFile("VelmorinVPN-1.44.0-x86_64.AppImage", "v44");
  peer->nextStatuses = {503};
  auto first = start();
  ASSERT_TRUE(test::waitUntil([&] { return retryWarnings() == 1; }));  // waits for its retry
  auto again = start();  // the same version shares the running download
  auto second = downloader().ensureDownloaded(release(44, "VelmorinVPN-1.44.0-x86_64.AppImage"));
  EXPECT_EQ(run(std::move(first)), std::nullopt);
  EXPECT_EQ(run(std::move(again)), std::nullopt);
  const std::optional<QString> path = run(std::move(second));
  ASSERT_TRUE(path);
  EXPECT_EQ(readAll(*path), "v44");
  EXPECT_EQ(downloader().state(), UpdateDownloadState::ready(44))
      << "the cancelled download left it alone";
}

TEST_F(UpdateDownload, KeepsOnlyItsOwnVersionsFilesAndRefusesPlainHttpElsewhere) {
  const QDir tmp = downloads();
  write(tmp.filePath("velmorinvpn-update-42.exe"), "old");
  write(tmp.filePath("VelmorinVPN-Setup.exe.part"), "old");
  write(tmp.filePath("velmorinvpn.log"), "log");
  ASSERT_TRUE(tmp.mkpath("VelmorinVPN-Update-old/inner"));
  write(part(), bytes.left(5));
  ASSERT_EQ(run(start()), installer());
  EXPECT_EQ(tmp.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
            (QStringList{"velmorinvpn-update-43.AppImage", "velmorinvpn.log"}));
  EXPECT_EQ(ranges(kPath), QList<QByteArray>{"bytes=5-"});

  RemoteVersionEntity plain = release(47, kName);
  plain.updateUrl = "http://velmorin.test/" + kName;
  EXPECT_EQ(run(downloader().ensureDownloaded(plain)), std::nullopt);
  EXPECT_EQ(downloader().state(), UpdateDownloadState::failed(47));
  EXPECT_EQ(host.requests().size(), 1u);
}

}  // namespace
}  // namespace velmorin
