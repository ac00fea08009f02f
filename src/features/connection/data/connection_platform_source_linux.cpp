#include "features/connection/data/connection_platform_source.h"

#include <QFile>

#include <unistd.h>

#include <stdexcept>

namespace velmorin {
namespace {

constexpr int kCapNetAdmin = 12;

}  // namespace

bool ConnectionPlatformSourceImpl::queryPrivilege() const {
  const long long euid = euid_ >= 0 ? euid_ : static_cast<long long>(::geteuid());
  if (euid == 0) return true;
  QFile file(statusFile_);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    throw std::runtime_error(
        ("cannot read " + statusFile_ + ": " + file.errorString()).toStdString());
  const QByteArray prefix = "CapEff:";
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (!line.startsWith(prefix)) continue;
    bool ok = false;
    const qulonglong caps = line.mid(prefix.size()).trimmed().toULongLong(&ok, 16);
    if (!ok) throw std::runtime_error("unreadable CapEff line: " + line.toStdString());
    return (caps >> kCapNetAdmin) & 1U;
  }
  throw std::runtime_error("no CapEff line in " + statusFile_.toStdString());
}

}  // namespace velmorin
