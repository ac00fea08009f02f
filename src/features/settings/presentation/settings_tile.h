#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

namespace velmorin {

/// One tile of the settings page: what it shows and what it does. The view model owns one per
/// tile and publishes each as a property of its own, so QML names tiles the compiler and the QML
/// gate can check. A tile kind fills only its own fields:
///   switch      checked, enabled
///   choice      subtitle, choices ([{code, text, selected}]), resettable
///   value       subtitle, text, digitsOnly
///   slider      subtitle, start
///   navigation  subtitle (the per-application tile: checked too)
class SettingsTile : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Tiles belong to SettingsOverviewViewModel")
  /// The tile's name, the start of its item's objectName.
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(bool checked READ checked NOTIFY changed)
  Q_PROPERTY(bool available READ available NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(bool digitsOnly READ digitsOnly NOTIFY changed)
  Q_PROPERTY(double start READ start NOTIFY changed)
  Q_PROPERTY(bool resettable READ resettable NOTIFY changed)
  Q_PROPERTY(QVariantList choices READ choices NOTIFY changed)

 public:
  struct State {
    bool checked = false;
    bool available = true;
    QString subtitle;
    QString text;
    bool digitsOnly = false;
    double start = 0;
    bool resettable = false;
    QVariantList choices;
    bool operator==(const State&) const = default;
  };

  explicit SettingsTile(QString name, QObject* parent = nullptr);

  QString name() const { return name_; }
  bool checked() const { return state_.checked; }
  bool available() const { return state_.available; }
  QString subtitle() const { return state_.subtitle; }
  QString text() const { return state_.text; }
  bool digitsOnly() const { return state_.digitsOnly; }
  double start() const { return state_.start; }
  bool resettable() const { return state_.resettable; }
  QVariantList choices() const { return state_.choices; }
  const State& state() const { return state_; }

  /// Shows what `describe` answers now.
  void refresh();

  Q_INVOKABLE void toggle(bool on);
  /// A choice of the choice dialog, by its code.
  Q_INVOKABLE void choose(const QString& code);
  /// The text the input dialog closed with OK.
  Q_INVOKABLE void submit(const QString& text);
  /// The position the slider dialog closed with OK.
  Q_INVOKABLE void slide(double position);
  /// The dialog's Reset: the stored value goes and the default shows.
  Q_INVOKABLE void reset();

  // The operations behind the invokables (nothing happens where the tile has no such action).
  QCoro::Task<> toggleTask(bool on);
  QCoro::Task<> chooseTask(QString code);
  QCoro::Task<> submitTask(QString text);
  QCoro::Task<> slideTask(double position);
  QCoro::Task<> resetTask();

  // Set by the view model when it binds.
  std::function<State()> describe;
  std::function<QCoro::Task<>(bool)> onToggle;
  std::function<QCoro::Task<>(QString)> onChoose;
  std::function<QCoro::Task<>(QString)> onSubmit;
  std::function<QCoro::Task<>(double)> onSlide;
  std::function<QCoro::Task<>()> onReset;

 Q_SIGNALS:
  void changed();

 private:
  QString name_;
  State state_;
};

}  // namespace velmorin
