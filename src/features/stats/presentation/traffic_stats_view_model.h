#pragma once

#include "core/state/presentation/view_model.h"
#include "core/widget/presentation/item_shown.h"
#include "features/stats/model/stats_entity.h"

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>

namespace velmorin {

/// The traffic figures as texts (zeros while the statistics load or failed), and the side bar's
/// remembered choice between the compact and the expanded cards. The figures are followed only
/// while `shown`: a hidden view lets the statistics (and the engine's reading of them) stop, and
/// takes the current figures when it shows again.
class TrafficStatsViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString uplinkSpeed READ uplinkSpeed NOTIFY changed)
  Q_PROPERTY(QString downlinkSpeed READ downlinkSpeed NOTIFY changed)
  Q_PROPERTY(QString uplinkTotal READ uplinkTotal NOTIFY changed)
  Q_PROPERTY(QString downlinkTotal READ downlinkTotal NOTIFY changed)
  /// Uplink and downlink totals together.
  Q_PROPERTY(QString totalTransferred READ totalTransferred NOTIFY changed)
  /// The side bar shows the expanded cards ("show_all_sidebar_stats"); set `followsExpanded`
  /// first to follow it.
  Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
  Q_PROPERTY(bool followsExpanded MEMBER followsExpanded_)
  /// The item that shows the figures. They are followed only while it is visible in a window
  /// that is neither hidden nor minimised; without an item, always.
  Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
  /// Whether anybody can see the figures.
  Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

 public:
  using ViewModel::ViewModel;

  QString uplinkSpeed() const;
  QString downlinkSpeed() const;
  QString uplinkTotal() const;
  QString downlinkTotal() const;
  QString totalTransferred() const;
  bool expanded() const { return expanded_; }
  QQuickItem* view() const { return viewShown_.item(); }
  void setView(QQuickItem* view);
  bool shown() const { return shown_; }

  /// Stores the opposite of the shown choice.
  Q_INVOKABLE void toggleExpanded();

 Q_SIGNALS:
  void changed();
  void viewChanged();
  void shownChanged();

 protected:
  void bind() override;

 private:
  void updateShown();
  /// Listens to the statistics while shown and bound; lets them go otherwise.
  void followStats();

  ProviderSubscription statsSubscription_;
  ItemShown viewShown_;
  StatsEntity stats_;
  bool expanded_ = false;
  bool followsExpanded_ = false;
  bool shown_ = true;
};

}  // namespace velmorin
