#pragma once
// A readable, seekable byte stream over memory it does not own. The bytes
// must outlive the stream; whoever hands one out keeps its bytes alive.
#include <cstdint>
#include <istream>
#include <span>
#include <streambuf>

namespace Tarnwick::Core {

class MemoryReadStream : public std::istream {
 public:
  explicit MemoryReadStream(std::span<const uint8_t> bytes);
  MemoryReadStream(const MemoryReadStream&) = delete;
  MemoryReadStream& operator=(const MemoryReadStream&) = delete;

  // Total number of bytes, independent of the read position.
  size_t Length() const { return buffer_.Length(); }

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(std::span<const uint8_t> bytes);
    size_t Length() const { return static_cast<size_t>(egptr() - eback()); }

   protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  };
  Buffer buffer_;
};

}  // namespace Tarnwick::Core
