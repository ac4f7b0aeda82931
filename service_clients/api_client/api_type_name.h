#pragma once
// Full type names of the REST client's types ("Tarnwick.Application.Clients.
// ApiClient.<Name>"), as failure messages, exception type names and the
// named HTTP clients spell them.
#include <string>
#include <string_view>

#include "base_library/clients/problem_details.h"

namespace Tarnwick::Application::Clients::ApiClient {

inline constexpr std::string_view kApiClientNamespace = "Tarnwick.Application.Clients.ApiClient";

// The short name of a type of this namespace: its `kTypeName` member, or a
// specialisation for types declared elsewhere.
template <class T>
struct ApiTypeName {
  static constexpr std::string_view Value = T::kTypeName;
};

template <>
struct ApiTypeName<ProblemDetails> {
  static constexpr std::string_view Value = "ProblemDetails";
};

template <class T>
std::string FullTypeName() {
  std::string name(kApiClientNamespace);
  name += '.';
  name += ApiTypeName<T>::Value;
  return name;
}

}  // namespace Tarnwick::Application::Clients::ApiClient
