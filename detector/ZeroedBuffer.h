#pragma once
// A buffer that starts all zero and can be made all zero again at a cost that follows the pages
// written since, not its size: the detector's packet buffer is large, and most answers are small.

#include <cstddef>

#include "platform/Types.h"

class ZeroedBuffer {
 public:
  // Throws std::bad_alloc when the memory cannot be had.
  explicit ZeroedBuffer(std::size_t size);
  ~ZeroedBuffer();
  ZeroedBuffer(const ZeroedBuffer&) = delete;
  ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;

  BYTE* data() { return data_; }
  std::size_t size() const { return size_; }
  // Every byte reads zero again, whatever was written anywhere in the buffer. `expected` is how
  // much the last user said it wrote; it only picks the cheaper way, never the result: a large
  // answer is zeroed in place, which is cheaper than faulting its pages in again.
  void Clear(std::size_t expected = 0);

 private:
  BYTE* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
};
