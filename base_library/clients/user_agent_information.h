#pragma once
// What a service client says about itself in the User-Agent header.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tarnwick::Korvanes::BaseLibrary::Clients {

class UserAgentInformation {
 public:
  // Further components to announce, each as (name, version).
  using LibraryList = std::vector<std::pair<std::string, std::string>>;

  // Rejects a null list with "[NullGuard] NoteworthyAdditionalLibraries is null.".
  // The list is shared, not copied: equality compares it by identity.
  UserAgentInformation(std::string productName, std::string productVersion,
                       std::shared_ptr<const LibraryList> noteworthyAdditionalLibraries);

  const std::string& ProductName() const { return product_name_; }
  const std::string& ProductVersion() const { return product_version_; }
  const std::shared_ptr<const LibraryList>& NoteworthyAdditionalLibraries() const {
    return libraries_;
  }

  // ProductName "/" ProductVersion " (" OS version ["; " name " " version, joined by ";"] ")".
  std::string CalculateUserAgentHeaderValue() const;

  // "UserAgentInformation { ProductName = ..., ProductVersion = ...,
  // NoteworthyAdditionalLibraries = <type label> }"; the entries are not shown.
  std::string ToString() const;

  // Texts compared ordinally, the list by identity.
  bool operator==(const UserAgentInformation& other) const;
  size_t HashCode() const;

 private:
  std::string product_name_;
  std::string product_version_;
  std::shared_ptr<const LibraryList> libraries_;
};

// Label the text form shows in place of the list's entries.
inline constexpr const char* kLibraryListLabel = "List<(string Name, string Version)>";

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients

template <>
struct std::hash<Tarnwick::Korvanes::BaseLibrary::Clients::UserAgentInformation> {
  size_t operator()(
      const Tarnwick::Korvanes::BaseLibrary::Clients::UserAgentInformation& value) const {
    return value.HashCode();
  }
};
