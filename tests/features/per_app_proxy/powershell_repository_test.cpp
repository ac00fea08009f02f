#include "core/preferences/prefs_test_support.h"
#include "features/per_app_proxy/data/powershell_app_repository.h"
#include "features/per_app_proxy/data/powershell_scripts.h"
#include "support/tool_stand_in.h"

#include <QBuffer>
#include <QImage>

namespace velmorin {
namespace {

using prefs_test::run;

// The scripts exactly as the tools must receive them.
const char kPsListScript[] = R"ps([Console]::OutputEncoding=[System.Text.Encoding]::UTF8
$w=$env:WINDIR
$seen=@{}
$items=@(Get-Process -ErrorAction SilentlyContinue | ForEach-Object {
  $p=$null
  try{$p=$_.Path}catch{}
  if(-not $p){return}
  $key=[System.IO.Path]::GetFileName($p).ToLowerInvariant()
  if($seen.ContainsKey($key)){return}
  $seen[$key]=$true
  $d=$null
  try{$d=(Get-Item -LiteralPath $p -ErrorAction Stop).VersionInfo.FileDescription}catch{}
  if([string]::IsNullOrWhiteSpace($d)){$d=[System.IO.Path]::GetFileNameWithoutExtension($p)}
  [pscustomobject]@{
    name=$d
    path=$p
    system=$p.StartsWith($w,[System.StringComparison]::OrdinalIgnoreCase)
  }
})
ConvertTo-Json -Compress -InputObject $items
)ps";

// __LIST_FILE__ marks where the path of the list file goes. Each path has its own try block, so
// one unreadable program does not lose the icons of the others. The result is keyed by file name,
// so of two paths with the same file name the later one replaces the earlier.
const char kPsIconScript[] = R"ps([Console]::OutputEncoding=[System.Text.Encoding]::UTF8
Add-Type -AssemblyName System.Drawing
$out=@{}
foreach($p in [System.IO.File]::ReadAllLines('__LIST_FILE__')){
  if([string]::IsNullOrWhiteSpace($p)){continue}
  try{
    $icon=[System.Drawing.Icon]::ExtractAssociatedIcon($p)
    if($null -eq $icon){continue}
    $bmp=$icon.ToBitmap()
    $ms=New-Object System.IO.MemoryStream
    $bmp.Save($ms,[System.Drawing.Imaging.ImageFormat]::Png)
    $out[[System.IO.Path]::GetFileName($p)]=[Convert]::ToBase64String($ms.ToArray())
    $ms.Dispose();$bmp.Dispose();$icon.Dispose()
  }catch{}
}
ConvertTo-Json -Compress -InputObject $out
)ps";

// Cancelling prints nothing, which is how the caller tells it from a choice. The title is fixed in
// the script and takes no text from the caller.
const char kPsPickerScript[] = R"ps(Add-Type -AssemblyName System.Windows.Forms
$d=New-Object System.Windows.Forms.OpenFileDialog
$d.Filter='Programs (*.exe)|*.exe|All files (*.*)|*.*'
$d.Title='VelmorinVPN'
if($d.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK){
  [Console]::OutputEncoding=[System.Text.Encoding]::UTF8
  [Console]::Out.WriteLine($d.FileName)
}
)ps";

// Makes real PNG bytes, so an icon can be compared byte for byte after its trip through base64.
QByteArray psPng(Qt::GlobalColor color) {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

class WindowsToolsPerApp : public prefs_test::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    repository = std::make_shared<PerAppProxyRepositoryWindowsImpl>(
        PowerShell{.program = powershell.program()});
  }
  Result<QString, QList<InstalledPackageInfo>> list() {
    return run(repository->getInstalledPackages().run());
  }
  Result<QString, QByteArray> icon(const QString& name) {
    return run(repository->getPackageIcon(name).run());
  }
  const LogRecord* warning(const QString& prefix) const {
    return find("PerAppProxyRepositoryWindowsImpl", LogSeverity::Warning, prefix);
  }
  // Builds the full expected command line: the given switches, then -EncodedCommand and the
  // encoded script as the last two arguments.
  QStringList encodedArguments(const QStringList& before, const char* script) const {
    QStringList arguments = before;
    arguments << "-EncodedCommand" << powershell::encodeCommand(QString::fromUtf8(script));
    return arguments;
  }

  // Declared before the repository, so it is destroyed after it and outlives whatever the
  // repository still does with the program.
  test::ToolStandIn powershell{"powershell"};
  std::shared_ptr<PerAppProxyRepositoryWindowsImpl> repository;
};

TEST(WindowsToolsScripts, EncodedCommandIsBase64OfUtf16LittleEndianWithoutMark) {
  // The letter becomes the bytes 61 00, which encode to YQA=. A byte order mark would put FF FE in
  // front and change the text.
  EXPECT_EQ(powershell::encodeCommand("a"), "YQA=");
  // The two characters are 00E9 and 20AC, giving the bytes E9 00 AC 20.
  EXPECT_EQ(powershell::encodeCommand(QString::fromUtf8("é€")), "6QCsIA==");
  // Outside the basic plane: the surrogate pair D83D DE00, each unit little-endian.
  EXPECT_EQ(powershell::encodeCommand(QString::fromUtf8("😀")), "PdgA3g==");
}

TEST(WindowsToolsScripts, FileNamesFollowWindowsPathRules) {
  // Both slash directions separate, and so does the colon of a drive-relative path: "D:tool.exe"
  // gives "tool.exe". A bare name comes back unchanged.
  for (const auto& [path, name] :
       std::vector<std::pair<QString, QString>>{{"C:\\Program Files\\App\\App.EXE", "App.EXE"},
                                                {"C:/tools/run.exe", "run.exe"},
                                                {"D:tool.exe", "tool.exe"},
                                                {"\\\\server\\share\\x.exe", "x.exe"},
                                                {"plain.exe", "plain.exe"}})
    EXPECT_EQ(powershell::windowsFileName(path), name) << path.toStdString();
}

TEST_F(WindowsToolsPerApp, ListsTheProgramsTheProcessListScriptPrints) {
  // An empty or absent name falls back to the file name, and the string "true" does not count as
  // the boolean, so tool.exe is not a system program. The number and the entries without a usable
  // path are skipped rather than failing the list, which leaves three of six. The line break after
  // the JSON must do no harm.
  powershell.answer(R"([{"name":"Web Browser","path":"C:\\Apps\\Browser.exe","system":false},)"
                    R"({"name":"","path":"C:\\Windows\\System32\\svchost.exe","system":true},)"
                    R"({"path":"C:\\Tools\\tool.exe","system":"true"},)"
                    R"(7,{"name":"no path"},{"name":"empty","path":""}])"
                    "\r\n");
  const auto packages = list();
  ASSERT_TRUE(packages.isRight()) << packages.left().toStdString();
  EXPECT_EQ(packages.right(), (QList<InstalledPackageInfo>{{"Browser.exe", "Web Browser", false},
                                                           {"svchost.exe", "svchost.exe", true},
                                                           {"tool.exe", "tool.exe", false}}));
  EXPECT_EQ(powershell.arguments(),
            encodedArguments({"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass"},
                             kPsListScript));
  EXPECT_EQ(powershell.script(), QString::fromUtf8(kPsListScript));
  EXPECT_NE(messages("PerAppProxyRepositoryWindowsImpl", LogSeverity::Debug)
                .indexOf("getting running windows applications"),
            -1);
}

TEST_F(WindowsToolsPerApp, FailuresOfPowerShellOrItsOutputFailTheList) {
  struct Case {
    QByteArray out;
    int exitCode;
    QByteArray err;
    QString failure;
    QString logged;
  };
  // The first case has valid JSON but a non-zero exit code, so the exit code decides before the
  // output is looked at. The others exit with 0 and fail in parsing: no output, a single object
  // instead of an array, and JSON that is cut off.
  for (const Case& c : std::vector<Case>{
           {"[]", 1, "Access denied", "error running powershell",
            "powershell exited with 1: Access denied"},
           {"", 0, "", "error parsing process list", "error parsing process list: "},
           {"{\"path\":\"C:\\\\a.exe\"}", 0, "", "error parsing process list",
            "error parsing process list: the process list is not a JSON array"},
           {"[{\"path\":", 0, "", "error parsing process list", "error parsing process list: "}}) {
    // Without this, a warning left by an earlier case could satisfy the check, since several cases
    // log the same prefix.
    printer->records.clear();
    powershell.answer(c.out, c.exitCode, c.err);
    const auto packages = list();
    ASSERT_TRUE(packages.isLeft()) << c.out.toStdString();
    EXPECT_EQ(packages.left(), c.failure);
    EXPECT_NE(warning(c.logged), nullptr) << c.logged.toStdString();
  }
  // A program that cannot be started gives the same message as one that exits with an error; only
  // the log line differs.
  repository = std::make_shared<PerAppProxyRepositoryWindowsImpl>(
      PowerShell{.program = powershell.program() + QStringLiteral(".missing")});
  const auto missing = list();
  ASSERT_TRUE(missing.isLeft());
  EXPECT_EQ(missing.left(), "error running powershell");
  EXPECT_NE(warning("error running powershell: "), nullptr);
}

TEST_F(WindowsToolsPerApp, IconsOfEveryKnownPathComeFromOneRunInAFolderThatGoesAway) {
  // A temporary folder whose path holds a single quote: it stays one literal in the script.
  ASSERT_TRUE(QDir().mkpath(dir.filePath("it's temp")));
  const QString temp = QDir::toNativeSeparators(dir.filePath("it's temp"));
  const QByteArray tempVariable = qgetenv("TMP"), tmpdirVariable = qgetenv("TMPDIR");
  // Qt takes the temporary folder from TMPDIR on Unix, while Windows looks at TMP, so both are
  // set.
  qputenv("TMP", temp.toLocal8Bit());
  qputenv("TMPDIR", temp.toLocal8Bit());

  powershell.answer(R"([{"name":"Browser","path":"C:\\Apps\\Browser.exe","system":false}])");
  ASSERT_TRUE(list().isRight());
  // This path is not in the list output, so the icon run has to combine listed and registered
  // paths.
  repository->registerExecutable("D:\\Picked\\Tool.EXE");
  const QByteArray green = psPng(Qt::green);
  // The answer spells the name "BROWSER.exe", the list "Browser.exe" and the request
  // "browser.exe"; all three must meet. Tool.EXE is left out of the map, so it becomes a miss
  // without failing the run.
  powershell.answer("{\"BROWSER.exe\":\"" + green.toBase64() + "\"}");
  auto first = repository->getPackageIcon("browser.exe").run();
  auto second = repository->getPackageIcon("Tool.EXE").run();
  const auto browser = run(std::move(first));
  const auto tool = run(std::move(second));
  qputenv("TMP", tempVariable);
  qputenv("TMPDIR", tmpdirVariable);

  ASSERT_TRUE(browser.isRight());
  EXPECT_EQ(browser.right(), green);
  ASSERT_TRUE(tool.isLeft());
  EXPECT_EQ(tool.left(), "no icon for [Tool.EXE]");
  EXPECT_EQ(powershell.calls(), 2);  // the list, then one icon run for both requests

  const QStringList arguments = powershell.arguments();
  // Five fixed arguments and the encoded script. The script cannot be compared whole yet, because
  // it holds the path of a temporary file.
  ASSERT_EQ(arguments.size(), 6);
  EXPECT_EQ(arguments.mid(0, 5), (QStringList{"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                              "Bypass", "-EncodedCommand"}));
  const QString script = powershell.script();
  // 14 is the length of the searched text "ReadAllLines('", so the position lands on the first
  // character of the path.
  const qsizetype at = script.indexOf("ReadAllLines('") + 14;
  const qsizetype end = script.indexOf("')){", at);
  const QString literal = script.mid(at, end - at);
  // Inside a single-quoted PowerShell string a quote is written twice, so "it's temp" has to
  // appear as "it''s temp".
  EXPECT_TRUE(literal.startsWith(QString(temp).replace("'", "''"))) << literal.toStdString();
  EXPECT_TRUE(literal.endsWith(QStringLiteral("paths.txt")));
  // Putting the marker back in place of the path lets the rest of the script be compared exactly.
  EXPECT_EQ(QString(script).replace(literal, "__LIST_FILE__"), QString::fromUtf8(kPsIconScript));
  QStringList listed = QString::fromUtf8(powershell.listFile()).split(QStringLiteral("\r\n"));
  // Sorted because the order of the paths is not part of the contract. The split does check the
  // separator: a CRLF after the last path would add an empty entry and fail the comparison.
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"C:\\Apps\\Browser.exe", "D:\\Picked\\Tool.EXE"}));
  // The working folder was made inside this one, so an empty listing shows that it was removed
  // after the run.
  EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(WindowsToolsPerApp, AnIconMapThatCannotBeReadGivesNoIcons) {
  // Registering a path is enough for an icon run; no list has to come first.
  repository->registerExecutable("C:\\Apps\\Browser.exe");
  // Three kinds of bad answer: text that is not base64, a value that is not a string, and an array
  // where a map belongs. The caller sees an ordinary miss each time, and only the warning tells
  // them apart from a program without an icon.
  for (const QByteArray& out : {QByteArray("{\"Browser.exe\":\"not base64!\"}"),
                                QByteArray("{\"Browser.exe\":7}"), QByteArray("[]")}) {
    printer->records.clear();
    repository->registerExecutable("C:\\Apps\\Browser.exe");  // a new run for each answer
    powershell.answer(out);
    const auto missing = icon("Browser.exe");
    ASSERT_TRUE(missing.isLeft());
    EXPECT_EQ(missing.left(), "no icon for [Browser.exe]");
    EXPECT_NE(warning("error extracting icons: "), nullptr) << out.toStdString();
  }
}

TEST_F(WindowsToolsPerApp, ThePickerGivesTheChosenPathOrNothing) {
  PowerShellExecutablePicker picker(PowerShell{.program = powershell.program()});
  powershell.answer("C:\\Tools\\App.exe\r\n");
  // The line break printed after the path is removed. The argument has no effect, as the script
  // compared below is the fixed one.
  EXPECT_EQ(run(picker.pickExecutable("ignored")), std::optional<QString>("C:\\Tools\\App.exe"));
  // Unlike the list command this one leaves out -NonInteractive, since it shows a dialog, and adds
  // -STA, because Windows Forms file dialogs need a single-threaded apartment.
  EXPECT_EQ(
      powershell.arguments(),
      encodedArguments({"-NoProfile", "-ExecutionPolicy", "Bypass", "-STA"}, kPsPickerScript));
  EXPECT_EQ(powershell.script(), QString::fromUtf8(kPsPickerScript));
  powershell.answer("");  // cancelled
  EXPECT_EQ(run(picker.pickExecutable("ignored")), std::nullopt);
  // A path was printed, but the failing exit code wins and nothing is chosen.
  powershell.answer("C:\\Tools\\App.exe", 1);
  EXPECT_EQ(run(picker.pickExecutable("ignored")), std::nullopt);
}

}  // namespace
}  // namespace velmorin
