#pragma once

#include "core/logger/layer_loggers.h"
#include "core/state/presentation/view_model.h"
#include "features/per_app_proxy/model/per_app_list.h"
#include "features/per_app_proxy/presentation/per_app_list_model.h"

#include <QtQml/qqmlregistration.h>

namespace velmorin {

/// The per-app routing page: the mode, the running programs in two sections ("Selected" and
/// "All applications"), search over display names and the system-programs filter. Ticks and
/// mode changes are stored at once; choosing "Use VPN for all apps" closes the page.
class PerAppProxyViewModel : public velmorin::ViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  /// "off", "include" or "exclude".
  Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
  /// [{mode: "off", title: "All", message: "Use VPN for all apps"}, ...] in mode order.
  Q_PROPERTY(QVariantList modes READ modes NOTIFY modesChanged)
  /// "loading", "error" or "data".
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
  Q_PROPERTY(velmorin::PerAppListModel* apps READ apps CONSTANT)
  Q_PROPERTY(bool hasSelected READ hasSelected NOTIFY sectionsChanged)
  Q_PROPERTY(bool hasOthers READ hasOthers NOTIFY sectionsChanged)
  Q_PROPERTY(bool showSystemApps READ showSystemApps NOTIFY showSystemAppsChanged)
  Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)

 public:
  explicit PerAppProxyViewModel(QObject* parent = nullptr);

  QString mode() const { return mode_; }
  QVariantList modes() const { return modes_; }
  QString status() const { return status_; }
  QString errorText() const { return errorText_; }
  PerAppListModel* apps() { return &apps_; }
  bool hasSelected() const { return hasSelected_; }
  bool hasOthers() const { return hasOthers_; }
  bool showSystemApps() const { return showSystemApps_; }
  bool searching() const { return searching_; }
  QString query() const { return query_; }
  void setQuery(const QString& query);

  Q_INVOKABLE void selectMode(const QString& mode);
  /// Ticks the program when it is not selected, else unticks it.
  Q_INVOKABLE void toggle(const QString& packageName);
  /// Lists the running programs again.
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void toggleSystemApps();
  /// Empties the selection of the current mode.
  Q_INVOKABLE void clearSelection();
  Q_INVOKABLE void openSearch();
  /// Empties the query and leaves the search.
  Q_INVOKABLE void closeSearch();
  /// Lets the user pick a program file and selects it.
  Q_INVOKABLE void addExecutable();
  /// Leaves the page (its close button).
  Q_INVOKABLE void leave();

 Q_SIGNALS:
  void modeChanged();
  void modesChanged();
  void statusChanged();
  void sectionsChanged();
  void showSystemAppsChanged();
  void searchingChanged();
  void queryChanged();
  /// The page was closed by choosing "Use VPN for all apps".
  void closed();

 protected:
  void bind() override;

 private:
  void refilter();
  void rearrange();
  void updateSelection(QStringList selection);
  void close();

  PerAppListModel apps_;
  QString mode_;
  QVariantList modes_;
  QString status_ = QStringLiteral("loading");
  QString errorText_;
  QList<InstalledPackageInfo> packages_;
  QList<InstalledPackageInfo> filtered_;
  QStringList selection_;
  bool hasSelected_ = false;
  bool hasOthers_ = false;
  bool showSystemApps_ = false;
  bool searching_ = false;
  QString query_;
};

}  // namespace velmorin
