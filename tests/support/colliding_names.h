#pragma once
// Names chosen to collide in the standard library's string hash, for tests
// that readers and maps stay fast whatever names a hostile text holds.
#include <cstddef>
#include <string>
#include <vector>

namespace Tarnwick::Testing {

// `count` distinct names (at most 65,536) that all have one
// std::hash<std::string> value. Each is 128 bytes of printable ASCII
// without upper-case letters, '"' or '\', so it can stand in a JSON string
// as it is and is its own lower-case form.
std::vector<std::string> NamesOfOneStringHash(size_t count);

}  // namespace Tarnwick::Testing
