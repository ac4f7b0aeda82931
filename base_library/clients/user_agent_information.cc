/*
 * Holds a product name, a version and a shared library list. Turns them into a User-Agent value, a
 * text form that shows only the list's label, equality and a hash.
 */
#include "base_library/clients/user_agent_information.h"

#include "base_library/core/null_guard.h"
#include "base_library/platform/environment/environment_utility.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients {

UserAgentInformation::UserAgentInformation(
    std::string productName, std::string productVersion,
    std::shared_ptr<const LibraryList> noteworthyAdditionalLibraries)
    : product_name_(std::move(productName)),
      product_version_(std::move(productVersion)),
      libraries_(std::move(noteworthyAdditionalLibraries)) {
  // The guard runs on the moved-in pointer, so a null list fails at construction instead of when a
  // method dereferences it.
  Core::NullGuard(libraries_, "NoteworthyAdditionalLibraries");
}

std::string UserAgentInformation::CalculateUserAgentHeaderValue() const {
  std::string components;
  for (const auto& [name, version] : *libraries_) {
    // Example: product "P", version "3", OS text "X" and libraries (a,1),(b,2) give "P/3 (X; a 1;b
    // 2)". With no libraries the result is "P/3 (X)".
    if (!components.empty()) components += ';';
    components += name + " " + version;
  }
  if (!libraries_->empty()) components = "; " + components;
  return product_name_ + "/" + product_version_ + " (" +
         Utilities::EnvironmentUtility::GetOSVersion() + components + ")";
}

std::string UserAgentInformation::ToString() const {
  return "UserAgentInformation { ProductName = " + product_name_ +
         ", ProductVersion = " + product_version_ +
         ", NoteworthyAdditionalLibraries = " + kLibraryListLabel + " }";
}

bool UserAgentInformation::operator==(const UserAgentInformation& other) const {
  // The library list compares by pointer identity, not content. HashCode hashes the same address,
  // so equal objects hash alike.
  return product_name_ == other.product_name_ && product_version_ == other.product_version_ &&
         libraries_ == other.libraries_;
}

size_t UserAgentInformation::HashCode() const {
  size_t h = std::hash<std::string>()(product_name_);
  h = h * 31 + std::hash<std::string>()(product_version_);
  h = h * 31 + std::hash<const void*>()(libraries_.get());
  return h;
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients
