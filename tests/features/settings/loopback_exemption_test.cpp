#include "features/settings/data/loopback_exemption.h"
#include "support/await_task.h"
#include "support/tool_stand_in.h"

namespace velmorin {
namespace {

class WindowsToolsLoopback : public ::testing::Test {
 protected:
  CheckNetIsolationExemption exemption() const {
    return CheckNetIsolationExemption(
        Clock::system(),
        {.checkNetIsolation = checkNetIsolation.program(), .powershell = powershell.program()});
  }

  test::ToolStandIn checkNetIsolation{"CheckNetIsolation"};
  test::ToolStandIn powershell{"powershell"};
};

TEST_F(WindowsToolsLoopback, AppliedOnlyWhenTheListingNamesBothFamiliesInAnyCase) {
  const QByteArray both =
      "List Loopback Exempted AppContainers\r\n\r\n[1] -----\r\n"
      "    Name: microsoft.windowsstore_8wekyb3d8bbwe\r\n    SID:  S-1-15-2-1\r\n\r\n"
      "[2] -----\r\n    Name: MICROSOFT.STOREPURCHASEAPP_8WEKYB3D8BBWE\r\n    SID:  S-1-15-2-2\r\n";
  const QByteArray one = "    Name: microsoft.windowsstore_8wekyb3d8bbwe\r\n";
  for (const auto& [listing, applied] :
       std::vector<std::pair<QByteArray, bool>>{{both, true}, {one, false}, {"", false}}) {
    checkNetIsolation.answer(listing);
    auto check = exemption();
    EXPECT_EQ(test::await(check.isApplied()), applied) << listing.toStdString();
  }
  EXPECT_EQ(checkNetIsolation.arguments(), (QStringList{"LoopbackExempt", "-s"}));

  CheckNetIsolationExemption missing(
      Clock::system(), LoopbackTools{.checkNetIsolation = checkNetIsolation.program() + ".gone"});
  EXPECT_FALSE(test::await(missing.isApplied()));
}

TEST_F(WindowsToolsLoopback, TheFixRunsTheElevatedShellThroughPowerShellAndAnswersItsExitCode) {
  powershell.answer("", 0);
  auto fix = exemption();
  EXPECT_TRUE(test::await(fix.apply()));
  EXPECT_EQ(
      powershell.arguments(),
      (QStringList{"-NoProfile", "-NonInteractive", "-Command",
                   "$p = Start-Process -Verb RunAs -WindowStyle Hidden -Wait -PassThru cmd.exe "
                   "-ArgumentList '/c','CheckNetIsolation.exe LoopbackExempt -a "
                   "-n=Microsoft.WindowsStore_8wekyb3d8bbwe & CheckNetIsolation.exe "
                   "LoopbackExempt -a -n=Microsoft.StorePurchaseApp_8wekyb3d8bbwe'; exit "
                   "$p.ExitCode"}));
  powershell.answer("", 1223);  // the user declined the elevation
  EXPECT_FALSE(test::await(fix.apply()));
}

TEST(WindowsToolsLoopbackCommand, OnlyPackageFamilyNamesEnterTheCommand) {
  EXPECT_EQ(loopbackExemptCommand({"A.b_c-1", "x' & calc", "", "B"}),
            "CheckNetIsolation.exe LoopbackExempt -a -n=A.b_c-1 & "
            "CheckNetIsolation.exe LoopbackExempt -a -n=B");
}

}  // namespace
}  // namespace velmorin
