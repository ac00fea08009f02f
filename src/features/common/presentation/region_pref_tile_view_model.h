#pragma once

#include "core/model/region.h"
#include "core/state/presentation/view_model.h"

#include <QVariantList>

#include <memory>

namespace velmorin {

class Translations;

/// View model of the region tile (intro and general settings): the engine option "region" and
/// its texts in the current language, and the change of region.
class RegionTileViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  /// Stored name of the current region ("ru", ..., "other").
  Q_PROPERTY(QString region READ region NOTIFY changed)
  /// Display text of the current region ("Russia (ru)").
  Q_PROPERTY(QString regionText READ regionText NOTIFY changed)
  /// Every region in dialog order (ru, cn, ir, af, id, other): [{code: "ru", text: "Russia (ru)"}].
  Q_PROPERTY(QVariantList regions READ regions NOTIFY changed)

 public:
  using ViewModel::ViewModel;

  QString region() const { return regionName(region_); }
  QString regionText() const;
  QVariantList regions() const;

  /// Makes the region with this name current and resets "direct-dns-address" to its default
  /// there. An unknown name changes nothing.
  Q_INVOKABLE void changeRegion(const QString& code);

 Q_SIGNALS:
  void changed();

 protected:
  void bind() override;

 private:
  QString textOf(Region region) const;

  Region region_ = Region::other;
  std::shared_ptr<const Translations> translations_;
};

}  // namespace velmorin
