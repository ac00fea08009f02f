// The Windows side of the connection's privilege check against the system (under Wine in CI): the
// elevation of the process's own token. Wine runs programs elevated, with the limited token of the
// same user linked to it; a child run of this binary started with that limited token gives the
// not-elevated answer.
#include "features/connection/connection_test_support.h"
#include "features/connection/data/connection_platform_source.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <windows.h>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::await;

/// What the client's check answers in this process, as "1" or "0"; empty when the query failed
/// (its failure counts as privileged and is logged as a warning).
QByteArray privilegeAnswer() {
  auto log = test::LogRecorder::install();
  ConnectionPlatformSourceImpl source;
  const bool privileged = await(source.checkPrivilege());
  const bool failed = log->contains(QStringLiteral("error checking privilege"));
  test::LogRecorder::uninstall();
  if (failed) return {};
  return privileged ? "1" : "0";
}

TEST(WindowsSeamsPrivilege, AnElevatedProcessIsPrivileged) {
  EXPECT_EQ(privilegeAnswer(), QByteArray("1"));
}

/// Runs this binary's test `test` with `token` as its process token; false when it cannot start.
bool runChildWithToken(HANDLE token, const QString& test, DWORD* exitCode) {
  std::wstring command =
      L"\"" + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdWString() +
      L"\" --gtest_filter=" + test.toStdWString();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessAsUserW(token, nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &process))
    return false;
  const bool ended = ::WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0;
  if (!ended) ::TerminateProcess(process.hProcess, 1);
  ::GetExitCodeProcess(process.hProcess, exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return ended;
}

TEST(WindowsSeamsPrivilege, AProcessOfTheLimitedTokenIsNotPrivileged) {
  HANDLE own = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &own));
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  const bool gotLinked =
      ::GetTokenInformation(own, TokenLinkedToken, &linked, sizeof(linked), &size) != 0;
  ::CloseHandle(own);
  ASSERT_TRUE(gotLinked) << "no linked token: error " << ::GetLastError();
  HANDLE limited = nullptr;
  const bool duplicated = ::DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr,
                                             SecurityImpersonation, TokenPrimary, &limited) != 0;
  ::CloseHandle(linked.LinkedToken);
  ASSERT_TRUE(duplicated) << "error " << ::GetLastError();

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString answerFile = dir.filePath(QStringLiteral("answer"));
  qputenv("VELMORIN_TEST_PRIVILEGE_ANSWER", QDir::toNativeSeparators(answerFile).toLocal8Bit());
  DWORD exitCode = 1;
  const bool ran = runChildWithToken(
      limited, QStringLiteral("WindowsSeamsPrivilegeChild.WritesTheAnswer"), &exitCode);
  qunsetenv("VELMORIN_TEST_PRIVILEGE_ANSWER");
  ::CloseHandle(limited);
  ASSERT_TRUE(ran) << "the child did not run to its end: error " << ::GetLastError();
  EXPECT_EQ(exitCode, 0u);
  QFile answer(answerFile);
  ASSERT_TRUE(answer.open(QIODevice::ReadOnly));
  EXPECT_EQ(answer.readAll(), QByteArray("0"));
}

// A token that cannot be had (a handle that is no process) counts as not elevated, and the log
// says why in the system's words.
TEST(WindowsSeamsPrivilege, ATokenThatCannotBeReadIsNotElevated) {
  auto log = test::LogRecorder::install();
  EXPECT_FALSE(isProcessElevated(nullptr));
  EXPECT_TRUE(
      log->contains(QStringLiteral("cannot open the process token, counted as not "
                                   "elevated: error 6: ")));
  test::LogRecorder::uninstall();
}

/// The child of the limited token's test; does nothing unless that test starts it.
TEST(WindowsSeamsPrivilegeChild, WritesTheAnswer) {
  const QString path = qEnvironmentVariable("VELMORIN_TEST_PRIVILEGE_ANSWER");
  if (path.isEmpty()) GTEST_SKIP() << "started only as the limited token's child";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(privilegeAnswer());
}

}  // namespace
}  // namespace velmorin
