#include "tests/support/colliding_names.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace Tarnwick::Testing {
namespace {

// libstdc++ hashes a string with a 64-bit Murmur variant and a fixed seed:
// the state starts as seed ^ (length * kMul) and takes each 8-byte block b
// (little-endian) as state = (state ^ Mix(b)) * kMul, where Mix is
// invertible. So for any two blocks (x, y) a third block z can be solved
// with Mix(z) = the state wanted after both, given x; when z is printable,
// the pair (x, z) leads from one state to the same state as (x', z'). Four
// such pairs per 16-byte segment, eight segments: 4^8 names of 128 bytes
// with one state after the last block, hence one hash (Joux's
// multi-collisions).
constexpr uint64_t kMul = 0xc6a4a7935bd1e995ULL;
constexpr uint64_t kSeed = 0xc70f6907ULL;
constexpr size_t kSegments = 8;
constexpr size_t kPairsPerSegment = 4;
constexpr size_t kLength = kSegments * 16;

constexpr uint64_t Inverse(uint64_t odd) {
  uint64_t x = odd;  // Newton's iteration doubles the correct low bits
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}
constexpr uint64_t kMulInverse = Inverse(kMul);
static_assert(kMul * kMulInverse == 1);

uint64_t ShiftMix(uint64_t v) { return v ^ (v >> 47); }  // its own inverse
uint64_t Mix(uint64_t block) { return ShiftMix(block * kMul) * kMul; }
uint64_t Unmix(uint64_t mixed) { return ShiftMix(mixed * kMulInverse) * kMulInverse; }
uint64_t Step(uint64_t state, uint64_t block) { return (state ^ Mix(block)) * kMul; }

bool Allowed(unsigned char c) {
  return c >= 0x20 && c <= 0x7E && !(c >= 'A' && c <= 'Z') && c != '"' && c != '\\';
}
bool AllowedBlock(uint64_t block) {
  for (int i = 0; i < 8; ++i) {
    if (!Allowed(static_cast<unsigned char>(block >> (8 * i)))) return false;
  }
  return true;
}

// The `n`th block of lower-case letters (base 26, little-endian bytes).
uint64_t LetterBlock(uint64_t n) {
  uint64_t block = 0;
  for (int i = 0; i < 8; ++i) {
    block |= static_cast<uint64_t>('a' + n % 26) << (8 * i);
    n /= 26;
  }
  return block;
}

std::string BlockText(uint64_t block) {
  std::string text(8, '\0');
  for (int i = 0; i < 8; ++i) text[static_cast<size_t>(i)] = static_cast<char>(block >> (8 * i));
  return text;
}

}  // namespace

std::vector<std::string> NamesOfOneStringHash(size_t count) {
  if (count > 65536) throw std::invalid_argument("at most 65,536 colliding names");
  // For each segment, the pairs that lead from its start state to one end.
  std::array<std::array<std::string, kPairsPerSegment>, kSegments> pairs;
  uint64_t state = kSeed ^ (kLength * kMul);
  uint64_t candidate = 0;
  for (auto& segment : pairs) {
    const uint64_t end = Step(Step(state, LetterBlock(candidate)), LetterBlock(candidate));
    segment[0] = BlockText(LetterBlock(candidate)) + BlockText(LetterBlock(candidate));
    ++candidate;
    for (size_t found = 1; found < kPairsPerSegment; ++candidate) {
      const uint64_t first = LetterBlock(candidate);
      const uint64_t second = Unmix((end * kMulInverse) ^ Step(state, first));
      if (AllowedBlock(second)) segment[found++] = BlockText(first) + BlockText(second);
    }
    state = end;
  }
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string name;
    name.reserve(kLength);
    for (size_t s = 0, digits = i; s < kSegments; ++s, digits /= kPairsPerSegment) {
      name += pairs[s][digits % kPairsPerSegment];
    }
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace Tarnwick::Testing
