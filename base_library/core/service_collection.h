#pragma once
// A small service container: registrations by type (and optional key) with
// factories, transient or singleton lifetime. The provider owns what it
// creates and releases it in reverse order of creation when disposed; objects
// that implement `IDisposable` get `Dispose()` called first.
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "base_library/core/exception.h"

namespace Tarnwick::Core {

class IDisposable {
 public:
  virtual ~IDisposable() = default;
  virtual void Dispose() = 0;
};

enum class ServiceLifetime { kTransient, kSingleton };

class ServiceProvider;

class ServiceCollection {
 public:
  template <class T>
  using Factory = std::function<std::shared_ptr<T>(ServiceProvider&)>;

  template <class T>
  void AddTransient(Factory<T> factory, std::string key = {}) {
    Add<T>(ServiceLifetime::kTransient, std::move(factory), std::move(key));
  }
  template <class T>
  void AddSingleton(Factory<T> factory, std::string key = {}) {
    Add<T>(ServiceLifetime::kSingleton, std::move(factory), std::move(key));
  }
  // Removes every registration of T (any key).
  template <class T>
  void RemoveAll() {
    std::erase_if(registrations_, [](const Registration& r) { return r.type == typeid(T); });
  }
  template <class T>
  bool Contains(const std::string& key = {}) const {
    for (const auto& r : registrations_) {
      if (r.type == typeid(T) && r.key == key) return true;
    }
    return false;
  }

  // Registration-time state shared by several registration calls of one
  // component (for example the named HTTP clients): created on first request
  // and kept alive by the provider built from this collection.
  template <class T>
  std::shared_ptr<T> GetOrCreateState() {
    for (const auto& [type, state] : states_) {
      if (type == typeid(T)) return std::static_pointer_cast<T>(state);
    }
    auto state = std::make_shared<T>();
    states_.emplace_back(typeid(T), state);
    return state;
  }

  // Builds the provider. The collection is left empty.
  std::unique_ptr<ServiceProvider> BuildServiceProvider();

 private:
  friend class ServiceProvider;
  struct Registration {
    std::type_index type;
    std::string key;
    std::string typeName;
    ServiceLifetime lifetime;
    std::function<std::shared_ptr<void>(ServiceProvider&)> create;
    std::function<void(const std::shared_ptr<void>&)> dispose;  // null when not IDisposable
  };

  template <class T>
  void Add(ServiceLifetime lifetime, Factory<T> factory, std::string key) {
    Registration r{
        typeid(T),
        std::move(key),
        typeid(T).name(),
        lifetime,
        [f = std::move(factory)](ServiceProvider& sp) -> std::shared_ptr<void> { return f(sp); },
        nullptr};
    if constexpr (std::is_base_of_v<IDisposable, T>) {
      r.dispose = [](const std::shared_ptr<void>& p) { static_cast<T*>(p.get())->Dispose(); };
    }
    registrations_.push_back(std::move(r));
  }

  std::vector<Registration> registrations_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states_;
};

class ServiceProvider {
 public:
  ~ServiceProvider();
  ServiceProvider(const ServiceProvider&) = delete;
  ServiceProvider& operator=(const ServiceProvider&) = delete;

  // The last registration of T wins. Null when T is not registered.
  template <class T>
  std::shared_ptr<T> GetService(const std::string& key = {}) {
    return std::static_pointer_cast<T>(Resolve(typeid(T), key, false));
  }
  // As GetService, but fails with `InvalidOperationException` when missing.
  template <class T>
  std::shared_ptr<T> GetRequiredService(const std::string& key = {}) {
    return std::static_pointer_cast<T>(Resolve(typeid(T), key, true));
  }

  // Releases every object this provider created, newest first. Idempotent;
  // the provider cannot resolve anything afterwards.
  void Dispose();

 private:
  friend class ServiceCollection;
  ServiceProvider(std::vector<ServiceCollection::Registration> registrations,
                  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states);
  std::shared_ptr<void> Resolve(std::type_index type, const std::string& key, bool required);

  struct Created {
    std::shared_ptr<void> instance;
    const ServiceCollection::Registration* registration;
  };
  std::vector<ServiceCollection::Registration> registrations_;
  std::vector<std::shared_ptr<void>> singletons_;  // parallel to registrations_
  std::vector<Created> created_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states_;
  bool disposed_ = false;
};

}  // namespace Tarnwick::Core
