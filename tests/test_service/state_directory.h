#pragma once
// The files through which a started service tells its user how to reach it
// (README.md lists them). Everything but "port" is written first; "port"
// appears last and atomically, so a reader that sees it can connect.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/test_service/material.h"
#include "tests/test_service/service_config.h"

namespace Tarnwick::TestService {

// Creates the directory if needed and removes a "port" file left by an
// earlier run, so that a reader never connects to a stale port.
void PrepareStateDirectory(const std::filesystem::path& directory);

// Writes every file except "port". Throws std::runtime_error on I/O errors.
void WriteStateFiles(const std::filesystem::path& directory, const ServiceConfig& config,
                     const std::vector<SigningPolicy>& policies, const TlsMaterial& tls,
                     const std::string& baseUrl, int port);

// Writes "port" (decimal digits, no line break) atomically.
void WritePortFile(const std::filesystem::path& directory, int port);

}  // namespace Tarnwick::TestService
