// Tests that run in network namespaces of their own: shell commands, and running the current
// test again in a copy of the test process inside a new network namespace.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

#include <gtest/gtest.h>

namespace velmorin::test::netns {

/// Runs a shell command line; answers its exit code, output and error output in `out`.
inline int sh(const QString& command, QByteArray* out = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (out) *out = p.readAll();
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline QByteArray output(const QString& command) {
  QByteArray out;
  sh(command, &out);
  return out;
}

inline bool haveCommand(const char* name) {
  return sh(QStringLiteral("command -v %1").arg(QLatin1String(name))) == 0;
}

inline QByteArray netnsOf(const char* procPath) {
  return QFile::symLinkTarget(QString::fromLatin1(procPath)).toUtf8();
}

/// Why tests that need network namespaces, /dev/net/tun and `tools` cannot run here, or "";
/// `tests` names them in the answer ("TUN tests").
inline QString unavailable(const char* tests, std::initializer_list<const char*> tools) {
  if (geteuid() != 0)
    return QStringLiteral("%1 need root (network namespaces, /dev/net/tun, routes)")
        .arg(QLatin1String(tests));
  if (access("/dev/net/tun", R_OK | W_OK) != 0) return QStringLiteral("no usable /dev/net/tun");
  for (const char* tool : tools) {
    if (!haveCommand(tool))
      return QStringLiteral("the command %1 is missing").arg(QLatin1String(tool));
  }
  return {};
}

/// Starts `program` in the network namespace `ns` (ip netns exec); it ends with the test
/// process, also when that crashes.
inline void startIn(QProcess& process, const QString& ns, const QString& program,
                    const QStringList& arguments) {
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process.start(
      QStringLiteral("ip"),
      QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns, program} + arguments);
  process.waitForStarted();
}

/// Removes the namespaces named `prefix` followed by the pid of a test process that is gone
/// (runs that died before cleaning up), with what still runs in them.
inline void removeStaleNamespaces(const QByteArray& prefix) {
  for (const QByteArray& line : output(QStringLiteral("ip netns list")).split('\n')) {
    const QByteArray old = line.split(' ').first();
    if (old.startsWith(prefix) && kill(old.mid(prefix.size()).toInt(), 0) != 0)
      sh(QStringLiteral("ip netns pids %1 | xargs -r kill; ip netns del %1")
             .arg(QString::fromLatin1(old)));
  }
}

constexpr const char* kOwnNamespaceVariable = "VELMORIN_TEST_OWN_NETNS";

/// True in the copy of the test process that runs in a network namespace of its own from its
/// first instruction on (so every thread, the engine's included, is in it).
inline bool insideOwnNamespace() {
  return qgetenv(kOwnNamespaceVariable) == "1" &&
         netnsOf("/proc/self/ns/net") != netnsOf("/proc/1/ns/net");
}

/// Runs the current test again in a copy of this process inside a new network namespace and
/// takes over its result; the copy may take `timeoutMs`. With `ownMounts` the copy also has a
/// mount namespace of its own, where it may bind files over the system's (/etc/hosts).
inline void runInOwnNamespace(int timeoutMs = 110000, bool ownMounts = false) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcess child;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QLatin1String(kOwnNamespaceVariable), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  QStringList arguments{QStringLiteral("--net")};
  if (ownMounts) arguments << QStringLiteral("--mount");
  arguments << QStringLiteral("--") << QCoreApplication::applicationFilePath()
            << QStringLiteral("--gtest_filter=%1.%2")
                   .arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()));
  child.start(QStringLiteral("unshare"), arguments);
  if (!child.waitForFinished(timeoutMs)) {
    child.kill();
    child.waitForFinished();
  }
  const QByteArray out = child.readAll();
  if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
    ADD_FAILURE() << "in its own network namespace the test failed:\n" << out.toStdString();
  } else if (out.contains("[  SKIPPED ]")) {
    GTEST_SKIP() << out.toStdString();
  }
}

}  // namespace velmorin::test::netns
