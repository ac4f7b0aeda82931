/*
 * BuildServiceProvider moves the collection's registrations and states into a new ServiceProvider.
 * The provider matches a type and key against the registrations and caches singletons by
 * registration index in singletons_, which is sized to match. Every instance it creates is
 * recorded in created_, so Dispose can call each registration's dispose callback newest first and
 * then drop the singletons.
 */
#include "base_library/core/service_collection.h"

namespace Tarnwick::Core {

std::unique_ptr<ServiceProvider> ServiceCollection::BuildServiceProvider() {
  return std::unique_ptr<ServiceProvider>(
      new ServiceProvider(std::move(registrations_), std::move(states_)));
}

ServiceProvider::ServiceProvider(
    std::vector<ServiceCollection::Registration> registrations,
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states)
    : registrations_(std::move(registrations)),
      singletons_(registrations_.size()),
      states_(std::move(states)) {}

ServiceProvider::~ServiceProvider() {
  try {
    Dispose();
  } catch (...) {
  }
}

std::shared_ptr<void> ServiceProvider::Resolve(std::type_index type, const std::string& key,
                                               bool required) {
  if (disposed_) throw InvalidOperationException("Cannot access a disposed service provider.");
  // The scan runs from the end, so the last registration for a type and key wins.
  for (size_t i = registrations_.size(); i-- > 0;) {
    const auto& r = registrations_[i];
    if (r.type != type || r.key != key) continue;
    if (r.lifetime == ServiceLifetime::kSingleton && singletons_[i]) return singletons_[i];
    std::shared_ptr<void> instance = r.create(*this);
    if (r.lifetime == ServiceLifetime::kSingleton) singletons_[i] = instance;
    // Transients are recorded on every resolution, singletons once. Dependencies resolved inside
    // create are pushed before the instance that needed them.
    created_.push_back({instance, &r});
    return instance;
  }
  if (required) {
    throw InvalidOperationException("No service for type '" + std::string(type.name()) +
                                    "' has been registered.");
  }
  return nullptr;
}

void ServiceProvider::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Dispose newest first; an object's Dispose must not throw, but a failure
  // of one must not keep the others alive.
  std::exception_ptr first;
  while (!created_.empty()) {
    // Taken from the back, so an instance is disposed before the dependencies it resolved while
    // being created.
    Created c = std::move(created_.back());
    created_.pop_back();
    if (c.registration->dispose) {
      try {
        c.registration->dispose(c.instance);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
  }
  for (size_t i = singletons_.size(); i-- > 0;) singletons_[i].reset();
  // Only the first failure is rethrown, after every instance has been handled; the destructor
  // swallows it.
  if (first) std::rethrow_exception(first);
}

}  // namespace Tarnwick::Core
