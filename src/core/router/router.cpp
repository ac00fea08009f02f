#include "core/router/router.h"

#include "core/logger/logger.h"

namespace velmorin {

namespace {
Logger& log() { return Logger::named(QStringLiteral("Router")); }
}  // namespace

Router::Router(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  stack_.push_back(makeEntry(resolve(options_.initialLocation)));
}

Router::~Router() {
  for (auto& e : stack_) e.popped.complete();
}

Router::Resolved Router::resolve(const QString& location) const {
  QString current = location;
  if (!options_.redirect) return {current, {}};
  for (int redirects = 0;; ++redirects) {
    std::optional<QString> next = options_.redirect(current);
    if (!next || *next == current) return {current, {}};
    if (redirects == options_.redirectLimit) {
      return {location, QStringLiteral("too many redirects from %1 (limit %2)")
                            .arg(location)
                            .arg(options_.redirectLimit)};
    }
    current = *next;
  }
}

Router::Entry Router::makeEntry(const Resolved& r) {
  Entry e;
  e.key = nextKey_++;
  e.location = r.location;
  if (!r.error.isEmpty()) {
    e.error = r.error;
  } else {
    e.match = matchLocation(r.location);
    if (!e.match) e.error = QStringLiteral("no route for %1").arg(r.location);
  }
  if (!e.error.isEmpty()) log().warning(e.error);
  return e;
}

void Router::replaceStack(std::vector<Entry> next) {
  std::vector<Entry> old = std::exchange(stack_, std::move(next));
  Q_EMIT changed();
  for (auto& e : old) e.popped.complete();
}

void Router::go(const QString& location) {
  Entry entry = makeEntry(resolve(location));
  std::vector<Entry> next;
  // A child placed above the shell brings its parent shell route below it.
  if (entry.match && !entry.match->route->parentPath.isEmpty()) {
    next.push_back(makeEntry({entry.match->route->parentPath, {}}));
  }
  next.push_back(std::move(entry));
  replaceStack(std::move(next));
}

QCoro::Task<> Router::push(const QString& location) {
  stack_.push_back(makeEntry(resolve(location)));
  Completer<> popped = stack_.back().popped;
  Q_EMIT changed();
  return popped.future();
}

void Router::pop() {
  if (!canPop()) return;
  Entry top = std::move(stack_.back());
  stack_.pop_back();
  Q_EMIT changed();
  top.popped.complete();
}

void Router::refresh() {
  const QString current = location();
  const Resolved r = resolve(current);
  if (r.error.isEmpty() && r.location == current) return;
  go(r.error.isEmpty() ? r.location : current);
}

}  // namespace velmorin
