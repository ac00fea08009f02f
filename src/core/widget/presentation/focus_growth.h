#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

namespace velmorin {

/// How far a control grows while it has the focus, kept inside its card:
///
///   FocusGrowth.factor: 1.05
///   scale: FocusGrowth.scale
///
/// `scale` is `factor` while the item is active (has the active focus, unless `active` is bound),
/// else 1. Growing never takes the item past its card: the nearest ancestor that clips or is a
/// pane (a card, a page, a dialog), or `card` where set. Where the card leaves less room the item
/// grows only as far as the room goes (not at all when it fills the card), and its own focus
/// colours and ring show the focus. A card that scrolls (a list) limits the growth across only.
class FocusGrowth : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("FocusGrowth is an attached property")
  QML_ATTACHED(velmorin::FocusGrowth)
  Q_PROPERTY(qreal factor READ factor WRITE setFactor NOTIFY factorChanged)
  Q_PROPERTY(bool active READ active WRITE setActive RESET resetActive NOTIFY activeChanged)
  Q_PROPERTY(QQuickItem* card READ card WRITE setCard NOTIFY cardChanged)
  Q_PROPERTY(qreal scale READ scale NOTIFY scaleChanged)

 public:
  explicit FocusGrowth(QObject* parent = nullptr);

  static FocusGrowth* qmlAttachedProperties(QObject* object);

  qreal factor() const { return factor_; }
  void setFactor(qreal factor);
  bool active() const;
  void setActive(bool active);
  void resetActive();
  /// The card in use: the one set, else the nearest clipping or pane ancestor.
  QQuickItem* card() const;
  void setCard(QQuickItem* card);
  qreal scale() const { return scale_; }

  /// The largest scale (at most `factor`) at which `item`, grown about its centre, stays inside
  /// `card`; 1 when even that does not fit. Without a card, `factor`.
  static qreal fittedScale(QQuickItem& item, const QQuickItem* card, qreal factor);

 Q_SIGNALS:
  void factorChanged();
  void activeChanged();
  void cardChanged();
  void scaleChanged();

 private:
  void follow();
  void update();

  QQuickItem* item_ = nullptr;
  QPointer<QQuickItem> card_;      // the one set
  QPointer<QQuickItem> followed_;  // the one whose size is watched
  QMetaObject::Connection cardWidth_, cardHeight_;
  qreal factor_ = 1.0;
  bool active_ = false;
  bool activeSet_ = false;
  qreal scale_ = 1.0;
};

}  // namespace velmorin
