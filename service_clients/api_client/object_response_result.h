#pragma once
// The value of the typed response reader: the parsed object (absent for a
// JSON null or a reply without content) and the text that was read (empty
// when nothing was read as text).
#include <optional>
#include <string>

namespace Tarnwick::Application::Clients::ApiClient {

template <class T>
struct ObjectResponseResult {
  std::optional<T> Object;
  std::string Text;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
