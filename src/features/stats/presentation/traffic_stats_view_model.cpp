#include "features/stats/presentation/traffic_stats_view_model.h"

#include "core/async/fire_and_forget.h"
#include "features/stats/notifier/show_all_sidebar_stats.h"
#include "features/stats/notifier/stats_notifier.h"
#include "utils/formatters.h"

namespace velmorin {

QString TrafficStatsViewModel::uplinkSpeed() const { return ByteFormatter::speed(stats_.uplink); }
QString TrafficStatsViewModel::downlinkSpeed() const {
  return ByteFormatter::speed(stats_.downlink);
}
QString TrafficStatsViewModel::uplinkTotal() const {
  return ByteFormatter::size(stats_.uplinkTotal);
}
QString TrafficStatsViewModel::downlinkTotal() const {
  return ByteFormatter::size(stats_.downlinkTotal);
}
QString TrafficStatsViewModel::totalTransferred() const {
  return ByteFormatter::size(stats_.uplinkTotal + stats_.downlinkTotal);
}

void TrafficStatsViewModel::bind() {
  followStats();
  if (followsExpanded_) {
    watch(showAllSidebarStatsProvider, [this](bool expanded) {
      expanded_ = expanded;
      Q_EMIT changed();
    });
  }
}

void TrafficStatsViewModel::setView(QQuickItem* view) {
  if (viewShown_.item() == view) return;
  viewShown_.setItem(view);
  connect(&viewShown_, &ItemShown::changed, this, &TrafficStatsViewModel::updateShown,
          Qt::UniqueConnection);
  Q_EMIT viewChanged();
  updateShown();
}

void TrafficStatsViewModel::updateShown() {
  const bool shown = !viewShown_.item() || viewShown_.shown();
  if (shown_ == shown) return;
  shown_ = shown;
  Q_EMIT shownChanged();
  followStats();
}

void TrafficStatsViewModel::followStats() {
  if (!isBound()) return;
  if (!shown_) {
    statsSubscription_.cancel();
    return;
  }
  if (statsSubscription_.isActive()) return;
  statsSubscription_ = container().listen(
      statsNotifierProvider,
      [this](const AsyncValue<StatsEntity>& v) {
        // While the statistics load (also again) or failed, the screens show zeros, not the last
        // figures.
        stats_ =
            v.isLoading() || v.hasError() ? StatsEntity::empty() : v.valueOr(StatsEntity::empty());
        Q_EMIT changed();
      },
      true);
}

void TrafficStatsViewModel::toggleExpanded() {
  if (!isBound() || !followsExpanded_) return;
  fireAndForget(notifier(showAllSidebarStatsProvider).update(!expanded_));
}

}  // namespace velmorin
