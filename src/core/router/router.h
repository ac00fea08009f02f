#pragma once

#include "core/async/completer.h"
#include "core/router/route_table.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velmorin {

/// The client's declarative router. It holds the stack of pages shown (bottom first): `go`
/// replaces the whole stack with the pages a location implies (a child route placed above the
/// shell brings its shell route below it); `push` puts one page on top and completes when that
/// page is popped. The redirect is evaluated for every navigation and on refresh(); more than
/// the limit of redirects in a row, like an unknown location, shows the router's error page.
/// The QML host (RouterView) shows the stack.
///
///   router.go("/settings");
///   co_await router.push(QuickSettingsRoute().location());   // resumes when the sheet closes
class Router : public QObject {
  Q_OBJECT

 public:
  /// The location to go to instead of `location`, or nothing to stay.
  using Redirect = std::function<std::optional<QString>(const QString& location)>;

  struct Options {
    Redirect redirect;
    int redirectLimit = 5;
    QString initialLocation = QStringLiteral("/");
  };

  /// One page of the stack. `match` is empty for the error page (unknown location, too many
  /// redirects), whose text is `error`.
  struct Entry {
    quint64 key = 0;  // unique per page shown
    QString location;
    std::optional<RouteMatch> match;
    QString error;
    Completer<> popped;

    RoutePlacement placement() const {
      return match ? match->route->placement : RoutePlacement::TopLevel;
    }
    PageKind kind() const { return match ? match->route->kind : PageKind::Standard; }
  };

  explicit Router(Options options, QObject* parent = nullptr);
  ~Router() override;

  /// The pages shown, bottom first; never empty.
  const std::vector<Entry>& stack() const { return stack_; }
  /// The location of the top page.
  QString location() const { return stack_.back().location; }

  /// Replaces the shown pages with those of `location` (after the redirect).
  void go(const QString& location);
  /// Puts the page of `location` (after the redirect) on top; completes when it is popped or
  /// replaced by a go().
  QCoro::Task<> push(const QString& location);
  bool canPop() const { return stack_.size() > 1; }
  /// Removes the top page; does nothing on the last one.
  void pop();
  /// Evaluates the redirect for the current location again and goes where it says.
  void refresh();

 Q_SIGNALS:
  /// The stack changed.
  void changed();

 private:
  // The location after the redirects, or the error text when they do not settle.
  struct Resolved {
    QString location;
    QString error;
  };
  Resolved resolve(const QString& location) const;
  Entry makeEntry(const Resolved& r);
  void replaceStack(std::vector<Entry> next);

  Options options_;
  std::vector<Entry> stack_;
  quint64 nextKey_ = 1;
};

}  // namespace velmorin
