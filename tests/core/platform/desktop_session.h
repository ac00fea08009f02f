// A desktop of the test's own for the system proxy: a session bus (dbus-daemon) whose dconf
// service keeps GSettings in a throw-away config folder, where KDE's kioslaverc lives too. The
// process environment points there while it lives (the client's programs inherit it).
#pragma once

#include "support/wait.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>

namespace velmorin::test {

class DesktopSession {
 public:
  /// The programs the session and its checks need.
  static QStringList missingPrograms() {
    QStringList missing;
    for (const char* program :
         {"dbus-daemon", "gsettings", "dconf", "kreadconfig5", "kwriteconfig5", "proxy", "curl"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
        missing << QString::fromLatin1(program);
    if (!QFile::exists(QStringLiteral("/usr/libexec/dconf-service")))
      missing << QStringLiteral("dconf-service");
    return missing;
  }

  /// Starts the bus; the error, or empty.
  QString start() {
    if (!dir_.isValid()) return QStringLiteral("no temporary folder");
    setEnv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
    // dconf's change notices live in the runtime folder: one of its own keeps parallel sessions
    // apart.
    const QString runtime = dir_.filePath(QStringLiteral("run"));
    if (!QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
      return QStringLiteral("no runtime folder");
    setEnv("XDG_RUNTIME_DIR", runtime.toUtf8());
    setEnv("DESKTOP_SESSION", "gnome");  // libproxy reads GSettings under this desktop
    bus_.setProgram(QStringLiteral("dbus-daemon"));
    bus_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    bus_.setProcessChannelMode(QProcess::SeparateChannels);
    bus_.start();
    if (!bus_.waitForStarted(10000)) return QStringLiteral("dbus-daemon did not start");
    QByteArray address;
    while (!address.contains('\n') && bus_.waitForReadyRead(10000))
      address += bus_.readAllStandardOutput();
    if (!address.contains('\n')) return QStringLiteral("dbus-daemon printed no address");
    setEnv("DBUS_SESSION_BUS_ADDRESS", address.trimmed());
    return {};
  }

  ~DesktopSession() {
    // GIO's connection to this bus (the settings written in this process) ends the process with
    // SIGTERM once the bus goes, as a desktop session's end does; this test's process ends with
    // its test anyway.
    std::signal(SIGTERM, SIG_IGN);
    if (bus_.state() != QProcess::NotRunning) {
      bus_.terminate();
      if (!bus_.waitForFinished(5000)) {
        bus_.kill();
        bus_.waitForFinished(5000);
      }
    }
    for (const auto& [name, value] : saved_) {
      if (value.isNull())
        qunsetenv(name.constData());
      else
        qputenv(name.constData(), value);
    }
  }

  /// Runs a program to its end, the event loop going on meanwhile (it may reach the test's own
  /// servers); its standard output, or a text starting "failed:".
  static QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    const bool ended = test::waitUntil([&] { return process.state() == QProcess::NotRunning; });
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
      return QStringLiteral("failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
  }
  static QString gsettings(const QStringList& arguments) {
    return run(QStringLiteral("gsettings"), arguments);
  }
  /// One value of kioslaverc's proxy group.
  static QString kio(const QString& key) {
    return run(QStringLiteral("kreadconfig5"),
               {QStringLiteral("--file"), QStringLiteral("kioslaverc"), QStringLiteral("--group"),
                QStringLiteral("Proxy Settings"), QStringLiteral("--key"), key});
  }
  static void setKio(const QString& key, const QString& value) {
    run(QStringLiteral("kwriteconfig5"),
        {QStringLiteral("--file"), QStringLiteral("kioslaverc"), QStringLiteral("--group"),
         QStringLiteral("Proxy Settings"), QStringLiteral("--key"), key, value});
  }

  /// Every value the system proxy is made of, as the desktops' own tools print them.
  static QString everything() {
    QString all;
    for (const char* schema : {"org.gnome.system.proxy", "org.gnome.system.proxy.http",
                               "org.gnome.system.proxy.https", "org.gnome.system.proxy.socks"})
      all += gsettings({QStringLiteral("list-recursively"), QString::fromLatin1(schema)});
    for (const char* key :
         {"ProxyType", "httpProxy", "httpsProxy", "socksProxy", "NoProxyFor", "ReversedException"})
      all += QString::fromLatin1(key) + QLatin1Char('=') + kio(QString::fromLatin1(key));
    return all;
  }

  /// dconf's own listing of every value the user set (keys at their default are not in it).
  static QString dconfDump() {
    return run(QStringLiteral("dconf"), {QStringLiteral("dump"), QStringLiteral("/")});
  }

  /// A manual proxy of the user's own in both desktops (GSettings' HTTPS and SOCKS left at their
  /// defaults).
  static void setUsersOwnProxy() {
    gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy.http"),
               QStringLiteral("host"), QStringLiteral("proxy.users-own.test")});
    gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy.http"),
               QStringLiteral("port"), QStringLiteral("3128")});
    gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy"),
               QStringLiteral("ignore-hosts"), QStringLiteral("['intranet.test']")});
    gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy"),
               QStringLiteral("mode"), QStringLiteral("manual")});
    setKio(QStringLiteral("ProxyType"), QStringLiteral("1"));
    setKio(QStringLiteral("httpProxy"), QStringLiteral("http://proxy.users-own.test 3128"));
    setKio(QStringLiteral("NoProxyFor"), QStringLiteral("intranet.test"));
  }

  QString kioslaverc() const { return dir_.filePath(QStringLiteral("config/kioslaverc")); }
  /// kioslaverc's bytes, or "<none>" when there is no such file.
  QByteArray kioslavercBytes() const {
    QFile file(kioslaverc());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<none>");
  }

 private:
  void setEnv(const char* name, const QByteArray& value) {
    if (!saved_.count(name))
      saved_[name] = qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray();
    qputenv(name, value);
  }

  QTemporaryDir dir_;
  QProcess bus_;
  std::map<QByteArray, QByteArray> saved_;
};

}  // namespace velmorin::test
