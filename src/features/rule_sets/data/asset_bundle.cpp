#include "features/rule_sets/data/asset_bundle.h"

#include <QDirIterator>
#include <QFile>

#include <stdexcept>

namespace velmorin {
namespace {

class ResourceAssets final : public AssetBundle {
 public:
  QStringList list() const override {
    const QString root = QStringLiteral(":/Velmorin/");
    QStringList names;
    QDirIterator it(root + QStringLiteral("assets"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) names << it.next().mid(root.size());
    names.sort();  // the resource tree has no order of its own
    return names;
  }

  QByteArray load(const QString& name) const override {
    QFile file(QStringLiteral(":/Velmorin/") + name);
    if (!file.open(QIODevice::ReadOnly))
      throw std::runtime_error(
          ("cannot open asset " + name + ": " + file.errorString()).toStdString());
    return file.readAll();
  }
};

}  // namespace

std::shared_ptr<const AssetBundle> AssetBundle::resources() {
  static const auto bundle = std::make_shared<const ResourceAssets>();
  return bundle;
}

}  // namespace velmorin
