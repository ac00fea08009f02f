#pragma once

#include "core/logger/layer_loggers.h"
#include "core/widget/presentation/mutation_state.h"
#include "core/widget/presentation/page_view_model.h"
#include "features/proxy/presentation/proxy_tile_list_model.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QVariantList>

namespace velmorin {

/// The proxies page: the members of the first outbound group in the chosen order, the selection
/// of a member, URL tests and the sort menu.
class ProxiesOverviewViewModel : public velmorin::PageViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  /// "loading", "error", "empty" (no group) or "data".
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  /// The short text of the error while the status is "error".
  Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
  /// The members of the first group.
  Q_PROPERTY(velmorin::ProxyTileListModel* tiles READ tiles CONSTANT)
  /// "unsorted", "name" or "delay".
  Q_PROPERTY(QString sortMode READ sortMode NOTIFY sortModeChanged)
  /// [{mode: "unsorted", text: "Default"}, ...] in menu order.
  Q_PROPERTY(QVariantList sortOptions READ sortOptions NOTIFY sortOptionsChanged)
  /// True while a selection started here runs; taps on tiles are ignored meanwhile.
  Q_PROPERTY(bool selecting READ selecting NOTIFY selectingChanged)

 public:
  explicit ProxiesOverviewViewModel(QObject* parent = nullptr);

  QString status() const { return status_; }
  QString errorText() const { return errorText_; }
  ProxyTileListModel* tiles() { return &tiles_; }
  QString sortMode() const { return sortMode_; }
  QVariantList sortOptions() const { return sortOptions_; }
  bool selecting() const { return selection_.inProgress(); }

  Q_INVOKABLE void setSort(const QString& mode);
  /// Makes the first group use the member `tag`, unless a selection is running.
  Q_INVOKABLE void select(const QString& tag);
  /// Starts a URL test of the first group.
  Q_INVOKABLE void testDelay();
  /// The number of grid columns for a page `width` px wide.
  Q_INVOKABLE int columnsFor(double width) const;
  Q_INVOKABLE QColor delayColor(qint64 delay, bool dark) const;

 Q_SIGNALS:
  void statusChanged();
  void sortModeChanged();
  void sortOptionsChanged();
  void selectingChanged();

 protected:
  void bind() override;

 private:
  void setStatus(const QString& status, const QString& errorText);

  ProxyTileListModel tiles_;
  MutationState selection_;
  QString status_ = QStringLiteral("loading");
  QString errorText_;
  QString groupTag_;
  QString sortMode_;
  QVariantList sortOptions_;
};

}  // namespace velmorin
