// The development server: every local peer of the client on loopback addresses, with sample data.
//   velmorin_peers [--listen ADDRESS:PORT]... [--plain ADDRESS:PORT]... [--fault
//   ADDRESS:PORT=SPEC]...
//                  [--password TEXT] [--help-desk PORT] [--agent-delay MS] [--dns ADDRESS:PORT]...
// The help desk (plain HTTP and its push channel on one port, 18090 unless given) has an agent that
// answers each new message of a user after a short pause (1500 ms unless given). The development
// world's DNS answers on UDP (127.0.0.1 to 127.0.0.3, port 18053, unless given): the resolvers of
// the development profile's engine options.
// SPEC: refuse | delay:MS | status:CODE:TYPE | badcert; the help desk's address takes refuse only
// (it starts down). SIGUSR1 takes the help desk down and brings it back, in turn. The password of
// the sample users comes from --password, else VELMORIN_DEV_PASSWORD, else is made up at start; it
// is printed with the users.

#include "servers/dev_dns.h"
#include "servers/local_help_desk.h"
#include "servers/peer_host.h"
#include "servers/peer_list.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace velmorin::peers;

namespace {

QHostAddress addressOf(const QString& key, quint16& port) {
  const qsizetype colon = key.lastIndexOf(QLatin1Char(':'));
  port = key.mid(colon + 1).toUShort();
  QString host = key.left(colon);
  if (host.startsWith(QLatin1Char('['))) host = host.mid(1, host.size() - 2);
  return QHostAddress(host);
}

EndpointFault faultOf(const QString& spec) {
  const QStringList parts = spec.split(QLatin1Char(':'));
  if (parts[0] == QStringLiteral("refuse")) return EndpointFault::refuse();
  if (parts[0] == QStringLiteral("delay")) return EndpointFault::delay(parts.value(1).toInt());
  if (parts[0] == QStringLiteral("status"))
    return EndpointFault::error(parts.value(1).toInt(), parts.value(2));
  if (parts[0] == QStringLiteral("badcert"))
    return EndpointFault::badCertificate(TlsIdentity::load(devCaDir(), QStringLiteral("wrong")));
  throw std::runtime_error("unknown fault " + spec.toStdString());
}

// SIGUSR1 writes a byte here; the event loop reads it (a signal handler may do no more).
int gSignalPipe[2] = {-1, -1};

void onUserSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

QString randomPassword() {
  QByteArray bytes(9, Qt::Uninitialized);
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Every socket of the development world is its own, on loopback: never through the desktop's
  // proxy setting (a SOCKS host there would take the DNS server's UDP socket, too).
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
  std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
  std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
  QTextStream out(stdout);
  try {
    QStringList tls, plain, faults, dns;
    QString password = qEnvironmentVariable("VELMORIN_DEV_PASSWORD");
    quint16 helpDeskPort = 18090;
    int agentDelayMs = 1500;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
      const QString value = args.value(i + 1);
      if (args[i] == QStringLiteral("--listen"))
        tls << value;
      else if (args[i] == QStringLiteral("--plain"))
        plain << value;
      else if (args[i] == QStringLiteral("--fault"))
        faults << value;
      else if (args[i] == QStringLiteral("--dns"))
        dns << value;
      else if (args[i] == QStringLiteral("--password"))
        password = value;
      else if (args[i] == QStringLiteral("--help-desk"))
        helpDeskPort = value.toUShort();
      else if (args[i] == QStringLiteral("--agent-delay"))
        agentDelayMs = value.toInt();
      else
        throw std::runtime_error("unknown argument " + args[i].toStdString());
      ++i;
    }
    if (tls.isEmpty())
      for (int i = 1; i <= 8; ++i) tls << QStringLiteral("127.0.0.%1:18443").arg(i);
    if (plain.isEmpty()) plain << QStringLiteral("127.0.0.1:18080");
    if (dns.isEmpty())
      for (int i = 1; i <= 3; ++i) dns << QStringLiteral("127.0.0.%1:18053").arg(i);
    if (password.isEmpty()) password = randomPassword();

    PeerHost host(TlsIdentity::load(devCaDir(), QStringLiteral("server")));
    PeerContext context{tls.first(), password, out};
    for (const PeerEntry& entry : developmentPeers()) host.add(entry.make(context));
    for (const QString& key : tls) {
      quint16 port = 0;
      const QHostAddress address = addressOf(key, port);
      host.listen(address, port, true);
    }
    for (const QString& key : plain) {
      quint16 port = 0;
      const QHostAddress address = addressOf(key, port);
      host.listen(address, port, false);
    }
    std::vector<std::unique_ptr<DevDnsServer>> dnsServers;
    for (const QString& key : dns) {
      quint16 port = 0;
      const QHostAddress address = addressOf(key, port);
      dnsServers.push_back(std::make_unique<DevDnsServer>());
      if (!dnsServers.back()->listen(address, port))
        throw std::runtime_error("cannot answer DNS on " + key.toStdString());
      out << "DNS of the development world: udp://" << key << "\n";
    }
    velmorin::testing::LocalHelpDesk helpDesk(helpDeskPort);
    helpDesk.enableAgent(agentDelayMs);
    const QString helpDeskKey = QStringLiteral("127.0.0.1:%1").arg(helpDesk.port());
    bool helpDeskDown = false;
    for (const QString& spec : faults) {
      const qsizetype equals = spec.indexOf(QLatin1Char('='));
      const QString key = spec.left(equals);
      const QString fault = spec.mid(equals + 1);
      if (key == helpDeskKey) {
        if (fault != QStringLiteral("refuse"))
          throw std::runtime_error("the help desk takes the fault refuse only, not " +
                                   fault.toStdString());
        helpDesk.goDown();
        helpDeskDown = true;
      } else {
        host.setFault(key, faultOf(fault));
      }
      out << "Fault on " << key << ": " << fault << "\n";
    }
    out << "Help desk: " << helpDesk.baseUrl() << (helpDeskDown ? " (down)" : "")
        << " (an agent answers after " << agentDelayMs << " ms; kill -USR1 "
        << QCoreApplication::applicationPid() << " takes it down and brings it back)\n";
    if (::pipe(gSignalPipe) != 0) throw std::runtime_error("cannot make the signal pipe");
    QSocketNotifier userSignal(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&userSignal, &QSocketNotifier::activated, [&] {
      char byte = 0;
      if (::read(gSignalPipe[0], &byte, 1) != 1) return;
      if (helpDeskDown) {
        helpDesk.comeBack();
        out << "Help desk back: " << helpDesk.baseUrl() << "\n";
      } else {
        helpDesk.goDown();
        out << "Help desk down: " << helpDesk.baseUrl() << " refuses connections\n";
      }
      helpDeskDown = !helpDeskDown;
      out.flush();
    });
    std::signal(SIGUSR1, onUserSignal);
    out << "Development peers ready:";
    for (const QString& key : host.listeners()) out << " " << host.baseUrl(key);
    out << "\n";
    out.flush();
    return app.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmorin_peers: %s\n", e.what());
    return 1;
  }
}
