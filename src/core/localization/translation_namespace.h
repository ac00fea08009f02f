#pragma once

#include <atomic>

namespace velmorin {

class Translations;

/// Base of every namespace object of the translation tree: it knows the root it belongs to and
/// reads its texts through that root, so that a locale's texts and the English fallback apply
/// key by key.
class TranslationNamespace {
 public:
  explicit TranslationNamespace(const Translations& root) : root_(root) {}
  TranslationNamespace(const TranslationNamespace&) = delete;
  TranslationNamespace& operator=(const TranslationNamespace&) = delete;
  virtual ~TranslationNamespace() = default;

  const Translations& root() const { return root_; }

 private:
  const Translations& root_;
};

/// Creates the namespace object number `id` (its place in the schema's namespace list) of `root`,
/// of the class of the root's locale (TranslationsSettingsAr under an ar root ...).
TranslationNamespace* createNamespace(const Translations& root, int id);

/// A namespace object created on its first access and then kept for the life of its owner.
/// Safe to read from several threads; the object is created once. `T` is the English class of
/// the path or a base of it; the object itself has the class of the root's locale.
class LazyNamespace {
 public:
  LazyNamespace() = default;
  LazyNamespace(const LazyNamespace&) = delete;
  LazyNamespace& operator=(const LazyNamespace&) = delete;
  ~LazyNamespace() { delete ptr_.load(std::memory_order_acquire); }

  template <typename T>
  const T& get(const Translations& root, int id) const {
    TranslationNamespace* p = ptr_.load(std::memory_order_acquire);
    if (!p) {
      TranslationNamespace* fresh = createNamespace(root, id);
      if (ptr_.compare_exchange_strong(p, fresh, std::memory_order_acq_rel)) {
        p = fresh;
      } else {
        delete fresh;  // another thread won; `p` holds its object
      }
    }
    return static_cast<const T&>(*p);
  }

 private:
  mutable std::atomic<TranslationNamespace*> ptr_{nullptr};
};

}  // namespace velmorin
