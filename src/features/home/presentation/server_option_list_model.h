#pragma once

#include "features/server/model/server_entity.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QSet>

#include <optional>

namespace velmorin {

/// The rows of the server sheet: the automatic choice, then the servers as the card had them
/// when it was tapped. The rows stay while the sheet is open; the premium mark of the
/// automatic row and the selected row follow the current list and selection.
class ServerOptionListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  enum Role {
    TitleRole = Qt::UserRole + 1,
    IsAutoRole,
    SelectedRole,
    PremiumRole,
    /// "selected", "premium", "auto" or "server".
    GlyphRole,
    /// "amber", "primary" or "default".
    ToneRole,
    /// The automatic row's "Finding the best server" when it is not premium; an unavailable
    /// server's time-out text; else empty.
    TrailingTextRole,
    /// The running engine cannot use this server (left out, or its last test timed out).
    UnavailableRole
  };

  using QAbstractListModel::QAbstractListModel;

  /// A new snapshot of rows.
  void setRows(QList<ServerEntity> rows);
  /// The live parts: the selection, whether a listed server is premium, the texts.
  void setLive(std::optional<int> selectedRow, bool anyListedPremium, QString automaticText,
               QString findingText);

  /// The rows (by index) the engine cannot use, and the text they show.
  void setUnavailable(QSet<int> rows, QString timeoutText);

  const QList<ServerEntity>& rows() const { return rows_; }
  std::optional<int> selectedRow() const { return selectedRow_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QList<ServerEntity> rows_;
  std::optional<int> selectedRow_;
  bool anyListedPremium_ = false;
  QString automaticText_;
  QString findingText_;
  QSet<int> unavailable_;
  QString timeoutText_;
};

}  // namespace velmorin
