#include "features/per_app_proxy/data/powershell_scripts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

namespace velmorin::powershell {

namespace {

/// Lines joined by line feeds, the last one ended too.
QString script(std::initializer_list<const char*> lines) {
  QString text;
  for (const char* line : lines) text += QString::fromUtf8(line) + u'\n';
  return text;
}

QJsonDocument parse(const QByteArray& json) {
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError) throw ReadError(error.errorString().toStdString());
  return document;
}

}  // namespace

const QString kProcessListScript = script({
    "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8",
    "$w=$env:WINDIR",
    "$seen=@{}",
    "$items=@(Get-Process -ErrorAction SilentlyContinue | ForEach-Object {",
    "  $p=$null",
    "  try{$p=$_.Path}catch{}",
    "  if(-not $p){return}",
    "  $key=[System.IO.Path]::GetFileName($p).ToLowerInvariant()",
    "  if($seen.ContainsKey($key)){return}",
    "  $seen[$key]=$true",
    "  $d=$null",
    "  try{$d=(Get-Item -LiteralPath $p -ErrorAction Stop).VersionInfo.FileDescription}catch{}",
    "  if([string]::IsNullOrWhiteSpace($d)){$d=[System.IO.Path]::GetFileNameWithoutExtension($p)}",
    "  [pscustomobject]@{",
    "    name=$d",
    "    path=$p",
    "    system=$p.StartsWith($w,[System.StringComparison]::OrdinalIgnoreCase)",
    "  }",
    "})",
    "ConvertTo-Json -Compress -InputObject $items",
});

const QString kIconScript = script({
    "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8",
    "Add-Type -AssemblyName System.Drawing",
    "$out=@{}",
    "foreach($p in [System.IO.File]::ReadAllLines('__LIST_FILE__')){",
    "  if([string]::IsNullOrWhiteSpace($p)){continue}",
    "  try{",
    "    $icon=[System.Drawing.Icon]::ExtractAssociatedIcon($p)",
    "    if($null -eq $icon){continue}",
    "    $bmp=$icon.ToBitmap()",
    "    $ms=New-Object System.IO.MemoryStream",
    "    $bmp.Save($ms,[System.Drawing.Imaging.ImageFormat]::Png)",
    "    $out[[System.IO.Path]::GetFileName($p)]=[Convert]::ToBase64String($ms.ToArray())",
    "    $ms.Dispose();$bmp.Dispose();$icon.Dispose()",
    "  }catch{}",
    "}",
    "ConvertTo-Json -Compress -InputObject $out",
});

const QString kPickerScript = script({
    "Add-Type -AssemblyName System.Windows.Forms",
    "$d=New-Object System.Windows.Forms.OpenFileDialog",
    "$d.Filter='Programs (*.exe)|*.exe|All files (*.*)|*.*'",
    "$d.Title='VelmorinVPN'",
    "if($d.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK){",
    "  [Console]::OutputEncoding=[System.Text.Encoding]::UTF8",
    "  [Console]::Out.WriteLine($d.FileName)",
    "}",
});

QString encodeCommand(const QString& script) {
  QByteArray units;
  units.reserve(script.size() * 2);
  for (const QChar unit : script) {
    const char16_t code = unit.unicode();
    units.append(char(code & 0xff));
    units.append(char(code >> 8));
  }
  return QString::fromLatin1(units.toBase64());
}

QString iconScriptFor(const QString& listFile) {
  QString quoted = listFile;
  quoted.replace(u'\'', QStringLiteral("''"));
  QString text = kIconScript;
  return text.replace(QString::fromUtf16(kIconListFile), quoted);
}

QString windowsFileName(const QString& path) {
  const qsizetype cut = std::max({path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'),
                                  path.size() >= 2 && path[1] == u':' ? qsizetype(1) : -1});
  return path.mid(cut + 1);
}

std::vector<RunningProgram> readProcessList(const QByteArray& json) {
  const QJsonDocument document = parse(json);
  if (!document.isArray()) throw ReadError("the process list is not a JSON array");
  std::vector<RunningProgram> programs;
  const QJsonArray items = document.array();
  for (const QJsonValue& item : items) {
    if (!item.isObject()) continue;
    const QJsonObject object = item.toObject();
    const QString path = object.value(QLatin1String("path")).toString();
    if (path.isEmpty()) continue;
    QString name = object.value(QLatin1String("name")).toString();
    if (name.isEmpty()) name = windowsFileName(path);
    if (name.isEmpty()) continue;  // a folder or a drive ("C:\\"), not a program
    programs.push_back({path, name, object.value(QLatin1String("system")) == QJsonValue(true)});
  }
  return programs;
}

QHash<QString, QByteArray> readIconMap(const QByteArray& json) {
  const QJsonDocument document = parse(json);
  if (!document.isObject()) throw ReadError("the icon map is not a JSON object");
  QHash<QString, QByteArray> icons;
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!it.value().isString())
      throw ReadError("the icon of " + it.key().toStdString() + " is not a text");
    auto decoded = QByteArray::fromBase64Encoding(it.value().toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw ReadError("the icon of " + it.key().toStdString() + " is not Base64");
    icons.insert(it.key().toLower(), *decoded);
  }
  return icons;
}

}  // namespace velmorin::powershell
