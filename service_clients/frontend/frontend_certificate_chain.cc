/*
 * Wraps a shared certificate list as a chain record that refuses a null list and prints a fixed
 * label instead of the certificates.
 */
#include "service_clients/frontend/frontend_certificate_chain.h"

#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {

FrontendCertificateChain::FrontendCertificateChain(SharedCertificateList Chain)
    : chain_(std::move(Chain)) {
  Core::NullGuard(chain_, "Chain");
}

std::string FrontendCertificateChain::ToString() const {
  return std::string("FrontendCertificateChain { Chain = ") + kCertificateListLabel + " }";
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
