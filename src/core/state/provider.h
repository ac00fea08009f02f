#pragma once

// Provider definitions: the base every kind shares, computed-value providers and families.
//
//   inline const auto greetingProvider = Provider<QString>("greetingProvider", [](Ref& ref) {
//     return QStringLiteral("Hello, ") + ref.watch(userNameProvider);
//   });
//   inline const auto environmentProvider =
//   Provider<Environment>::mustOverride("environmentProvider"); inline const auto
//   serverByIdProvider = Provider<ServerEntity>::family<QString>(
//       "serverByIdProvider", [](Ref& ref, const QString& id) { ... }, Lifetime::AutoDispose);

#include "core/state/provider_container.h"

namespace velmorin {

template <typename P, typename K>
class ProviderFamily;

/// Name, lifetime and identity of a provider definition. Copies share the identity.
class ProviderBase {
 public:
  const QString& name() const { return name_; }
  Lifetime lifetime() const { return lifetime_; }
  const state_detail::ProviderId& id() const { return id_; }

 protected:
  ProviderBase(QString name, Lifetime lifetime)
      : name_(std::move(name)), lifetime_(lifetime), token_(std::make_shared<const char>(0)) {
    id_.origin = token_.get();
  }
  const std::shared_ptr<const char>& token() const { return token_; }

 private:
  template <typename, typename>
  friend class ProviderFamily;

  QString name_;
  Lifetime lifetime_;
  std::shared_ptr<const char> token_;
  state_detail::ProviderId id_;
};

/// Shared part of the provider kinds: a builder of type B whose elements are of type E.
template <typename Self, typename S, typename E, typename B>
class BasicProvider : public ProviderBase {
 public:
  using State = S;
  using Element = E;
  using Builder = B;

  BasicProvider(QString name, Builder builder, Lifetime lifetime = Lifetime::KeepAlive)
      : ProviderBase(std::move(name), lifetime), builder_(std::move(builder)) {}

  static Self autoDispose(QString name, Builder builder) {
    return Self(std::move(name), std::move(builder), Lifetime::AutoDispose);
  }

  /// This provider built by `builder` instead, in one container.
  Override overrideWith(Builder builder) const {
    Self replacement(name(), std::move(builder), lifetime());
    return Override(id(), token(),
                    [replacement](ProviderContainer& c, const state_detail::ProviderId& id) {
                      return replacement.makeElement(c, id);
                    });
  }

  std::shared_ptr<state_detail::ElementBase> makeElement(ProviderContainer& c,
                                                         const state_detail::ProviderId& id) const {
    return std::make_shared<Element>(c, id, name(), lifetime(), builder_);
  }

 protected:
  Builder builder_;
};

/// A family: one provider per key (hashable with std::hash or qHash, compared with ==).
/// `family(key)` gives the member provider; equal keys give the same member.
template <typename P, typename K>
class ProviderFamily {
 public:
  using Make = std::function<P(const K&)>;
  ProviderFamily(QString name, Make make)
      : name_(std::move(name)), make_(std::move(make)), token_(std::make_shared<const char>(0)) {}

  P operator()(const K& key) const {
    P member = make_(key);
    member.token_ = token_;
    member.id_ = state_detail::ProviderId{token_.get(),
                                          std::make_shared<state_detail::TypedFamilyArg<K>>(key)};
    return member;
  }

  /// Every member built by `make(key)` instead, in one container.
  Override overrideWith(Make make) const {
    return Override(state_detail::ProviderId{token_.get(), nullptr}, token_,
                    [make](ProviderContainer& c, const state_detail::ProviderId& id) {
                      const K& key =
                          static_cast<const state_detail::TypedFamilyArg<K>&>(*id.arg).key;
                      return make(key).makeElement(c, id);
                    });
  }

  const QString& name() const { return name_; }

 private:
  QString name_;
  Make make_;
  std::shared_ptr<const char> token_;
};

namespace state_detail {

template <typename T>
class ComputedElement final : public ValueElement<T> {
 public:
  ComputedElement(ProviderContainer& c, ProviderId id, QString name, Lifetime lifetime,
                  std::function<T(Ref&)> build)
      : ValueElement<T>(c, std::move(id), std::move(name), lifetime), build_(std::move(build)) {}

 protected:
  void build(Ref ref) override {
    try {
      this->setState(build_(ref));
    } catch (...) {
      this->setError(AnyError::current());
    }
  }

 private:
  std::function<T(Ref&)> build_;
};

}  // namespace state_detail

/// A computed value: `build(ref)` returns the state; it is run again when a watched provider
/// changes or the provider is invalidated.
template <typename T>
class Provider : public BasicProvider<Provider<T>, T, state_detail::ComputedElement<T>,
                                      std::function<T(Ref&)>> {
  using Base =
      BasicProvider<Provider<T>, T, state_detail::ComputedElement<T>, std::function<T(Ref&)>>;

 public:
  using Base::Base;

  /// A provider without a value of its own: every container must override it, and reading it
  /// otherwise fails with ProviderError "<name> must be overridden ...".
  static Provider mustOverride(QString name) {
    return Provider(name, [name](Ref&) -> T {
      throw ProviderError(name + QStringLiteral(" must be overridden in the ProviderContainer "
                                                "(e.g. overrideWithValue) before it is read"));
    });
  }

  Override overrideWithValue(T value) const {
    return this->overrideWith([value](Ref&) { return value; });
  }

  /// `build(ref, key)` gives the state of the member for `key`.
  template <typename K, typename F>
  static ProviderFamily<Provider, K> family(QString name, F build,
                                            Lifetime lifetime = Lifetime::KeepAlive) {
    return ProviderFamily<Provider, K>(name, [name, build, lifetime](const K& key) {
      return Provider(
          name, [build, key](Ref& ref) { return build(ref, key); }, lifetime);
    });
  }
};

}  // namespace velmorin
