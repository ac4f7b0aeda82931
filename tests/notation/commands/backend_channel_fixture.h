#pragma once
// A communication channel directory for the backend-mode unit tests, with an
// input file written from a few settings and the output file read back as
// lines.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base_library/core/base64.h"
#include "base_library/core/x509_certificate.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_certificates.h"

namespace Tarnwick::Korvanes::Notation::Testing {

inline constexpr const char* kChannelCertificateId = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr const char* kChannelPassword = "channel-S3cret-password";

// Base64 of the DER form of a fresh self-signed certificate.
inline std::string FreshCertificateBase64(const std::string& commonName) {
  auto pem = Tarnwick::Testing::MakeSelfSignedCertificate(commonName).certificatePem;
  return Core::EncodeBase64(Core::X509Certificate::FromPem(pem)->GetDer());
}

struct ChannelSettings {
  nlohmann::json keyAlgorithmGroup = "Rsa";  // a member name or a number
  int keySizeInBits = 3072;
  std::optional<std::string> curveOid;
  // Each entry a Base64 text or JSON null; absent: no chain member at all.
  std::optional<nlohmann::json> chain = nlohmann::json::array();
  std::string apiUrl = "https://sign.example/base";
  std::string username = "channel-user";
  std::string password = kChannelPassword;
};

class ChannelDirectory {
 public:
  ChannelDirectory() = default;

  std::string Path() const { return dir_.path().string(); }
  std::filesystem::path InputFile() const { return dir_.path() / "KorvaneInputParameters.json"; }
  std::filesystem::path OutputFile() const { return dir_.path() / "KorvaneOutput.json"; }

  void WriteInput(const ChannelSettings& s) const {
    nlohmann::ordered_json certificate;
    certificate["Type"] = "X509";
    certificate["CertificateBytes"] = "AQID";
    certificate["KeyAlgorithmGroup"] = s.keyAlgorithmGroup;
    certificate["KeySizeInBits"] = s.keySizeInBits;
    certificate["PublicKeyBytes"] = "BAU=";
    if (s.curveOid) certificate["EcdsaKeyInfo"] = {{"CurveOid", *s.curveOid}};
    if (s.chain) certificate["X509CertificateChainLeafToRootBytes"] = *s.chain;
    nlohmann::ordered_json input;
    input["SignServiceCertificateId"] = kChannelCertificateId;
    input["TraceparentId"] = "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01";
    input["ApiUrl"] = s.apiUrl;
    input["BasicAuthenticationUsername"] = s.username;
    input["BasicAuthenticationPassword"] = s.password;
    input["Certificate"] = certificate;
    dir_.Write("KorvaneInputParameters.json", input.dump());
  }
  void WriteRawInput(const std::string& text) const {
    dir_.Write("KorvaneInputParameters.json", text);
  }

  bool HasOutputFile() const { return std::filesystem::exists(OutputFile()); }
  // The output file's lines without their CR LF; fails the test when a line
  // lacks it.
  std::vector<std::string> OutputLines() const;

 private:
  Tarnwick::Testing::ScratchDir dir_;
};

inline std::vector<std::string> ChannelDirectory::OutputLines() const {
  std::vector<std::string> lines;
  if (!HasOutputFile()) return lines;
  const std::string text = Tarnwick::Testing::ReadFile(OutputFile());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back("<unterminated>" + text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A line with its timestamp replaced by "T", after checking that the
// timestamp lies in [notBefore, notAfter].
inline std::string WithoutTimestamp(const std::string& line, uint64_t notBefore,
                                    uint64_t notAfter) {
  const std::string key = "\"Timestamp\":";
  size_t at = line.find(key);
  if (at == std::string::npos) return line;
  size_t start = at + key.size();
  size_t end = line.find(',', start);
  uint64_t value = std::stoull(line.substr(start, end - start));
  if (value < notBefore || value > notAfter) return "<timestamp out of range> " + line;
  return line.substr(0, start) + "T" + line.substr(end);
}

}  // namespace Tarnwick::Korvanes::Notation::Testing
