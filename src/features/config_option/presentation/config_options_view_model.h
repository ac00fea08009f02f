#pragma once

#include "core/widget/presentation/page_view_model.h"

#include <QCoroTask>

namespace velmorin {

/// View model of the engine options page: the clipboard export and import and the reset of
/// the options menu, and the section the page was opened at.
class ConfigOptionsViewModel : public velmorin::PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  /// The route's "section" parameter as given ("" for none).
  Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
  /// The view key of a known section to scroll to; "" when there is none.
  Q_PROPERTY(QString sectionKey READ sectionKey NOTIFY sectionChanged)

 public:
  using PageViewModel::PageViewModel;

  QString section() const { return section_; }
  void setSection(const QString& section);
  QString sectionKey() const;

  /// The options JSON to the clipboard (`excludePrivate`: without rules and WARP accounts);
  /// "Added To Clipboard" when it was put there, nothing otherwise.
  Q_INVOKABLE void exportOptions(bool excludePrivate);
  /// Asks for confirmation, then imports the clipboard's options. Shows no result.
  Q_INVOKABLE void importOptions();
  /// Resets every exported option at once, without asking.
  Q_INVOKABLE void resetOptions();

  QCoro::Task<bool> exportToClipboard(bool excludePrivate);
  /// True when the user confirmed (the import then ran).
  QCoro::Task<bool> confirmAndImport();
  QCoro::Task<> reset();

 Q_SIGNALS:
  void sectionChanged();

 protected:
  void bind() override {}

 private:
  QString section_;
};

}  // namespace velmorin
