// Tests that change routes or firewall rules run in a copy of the test process inside a network
// namespace of its own (from its first instruction on, so every thread, the engine's included, is
// in it), and shell commands for setting such a namespace up.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace velmorin::test {

/// Runs a shell command line; answers its exit code, with its output and error output in `out`.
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

inline bool haveCommand(const char* name) { return sh(QStringLiteral("command -v %1").arg(QLatin1String(name))) == 0; }

/// True in the copy that runInOwnNamespace(variable) started.
inline bool insideOwnNamespace(const char* variable) {
  const auto netns = [](const char* path) { return QFile::symLinkTarget(QString::fromLatin1(path)); };
  return qgetenv(variable) == "1" && netns("/proc/self/ns/net") != netns("/proc/1/ns/net");
}

/// Runs the current test again in a copy of this process inside a new network namespace (the
/// environment variable `variable` set to 1) and takes over its result.
inline void runInOwnNamespace(const char* variable) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcess child;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QLatin1String(variable), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                                          QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()))});
  if (!child.waitForFinished(110000)) {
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

}  // namespace velmorin::test
