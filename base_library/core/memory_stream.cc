/*
 * Implements MemoryReadStream as an istream over a streambuf whose get area spans the caller's
 * bytes directly, so reads copy straight out of that memory. Only input positions can be sought,
 * and seekpos forwards to seekoff from the beginning.
 */
#include "base_library/core/memory_stream.h"

namespace Tarnwick::Core {

MemoryReadStream::Buffer::Buffer(std::span<const uint8_t> bytes) {
  // The get area only reads; std::streambuf merely lacks a const variant.
  char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  setg(begin, begin, begin + bytes.size());
}

std::streambuf::pos_type MemoryReadStream::Buffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                           std::ios_base::openmode which) {
  // A seek that does not include input fails with -1, the streambuf value for an invalid position.
  if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
  off_type base = 0;
  if (dir == std::ios_base::cur) base = gptr() - eback();
  if (dir == std::ios_base::end) base = egptr() - eback();
  off_type target = base + off;
  // The target may equal the length (end of data) but not exceed it. On 10 bytes, seekoff(-2, end)
  // moves to 8, while seekoff(1, end) fails and leaves the position unchanged.
  if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
  setg(eback(), eback() + target, egptr());
  return pos_type(target);
}

std::streambuf::pos_type MemoryReadStream::Buffer::seekpos(pos_type pos,
                                                           std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

MemoryReadStream::MemoryReadStream(std::span<const uint8_t> bytes)
    : std::istream(nullptr), buffer_(bytes) {
  rdbuf(&buffer_);
}

}  // namespace Tarnwick::Core
