#pragma once

#include "core/logger/layer_loggers.h"
#include "core/state/presentation/view_model.h"
#include "features/home/presentation/server_option_list_model.h"
#include "features/server/model/server_entity.h"

#include <QtQml/qqmlregistration.h>

namespace velmorin {

/// The card of the selected server and its sheet of servers to choose from.
class ServerSelectorViewModel : public velmorin::ViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  /// The selection's display name.
  Q_PROPERTY(QString title READ title NOTIFY changed)
  /// The card carries the premium mark (amber icon and badge).
  Q_PROPERTY(bool premium READ premium NOTIFY changed)
  /// "premium", "auto" or "server".
  Q_PROPERTY(QString glyph READ glyph NOTIFY changed)
  /// The sheet's rows (a snapshot taken by openSheet()).
  Q_PROPERTY(velmorin::ServerOptionListModel* options READ options CONSTANT)
  /// The index of the selected row, -1 when no row equals the selection.
  Q_PROPERTY(int selectedRow READ selectedRow NOTIFY changed)

 public:
  /// The sheet's back-to-top button shows once the list is scrolled further than this.
  static constexpr double kBackToTopAfter = 100;

  explicit ServerSelectorViewModel(QObject* parent = nullptr);

  QString title() const { return title_; }
  bool premium() const;
  QString glyph() const;
  ServerOptionListModel* options() { return &options_; }
  int selectedRow() const { return options_.selectedRow().value_or(-1); }

  /// Takes the rows for the sheet: the automatic choice, then the current list.
  Q_INVOKABLE void openSheet();
  /// Selects the server of sheet row `row` (with a medium haptic pulse).
  Q_INVOKABLE void choose(int row);
  /// Where the sheet jumps to put the selected row in the middle; 0 for no jump.
  Q_INVOKABLE double scrollTarget(double viewportHeight, double maxScrollExtent) const;
  Q_INVOKABLE bool backToTopShown(double contentOffset) const {
    return contentOffset > kBackToTopAfter;
  }

 Q_SIGNALS:
  void changed();

 protected:
  void bind() override;

 private:
  void refresh();

  QList<ServerEntity> servers_;
  QSet<QString> unavailableTags_;  // outbounds of the running engine at the time-out delay
  ServerEntity selected_ = ServerEntity::automatic();
  QString title_;
  ServerOptionListModel options_;
};

}  // namespace velmorin
