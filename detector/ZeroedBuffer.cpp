#include "detector/ZeroedBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

ZeroedBuffer::ZeroedBuffer(std::size_t size) : size_(size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  mapped_ = (size == 0 ? 1 : (size + page - 1) / page) * page;
  void* memory = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<BYTE*>(memory);
}

ZeroedBuffer::~ZeroedBuffer() {
  munmap(data_, mapped_);
}

namespace {
constexpr std::size_t kZeroInPlaceBytes = 32 * 1024;
}

void ZeroedBuffer::Clear(std::size_t expected) {
  if (expected >= kZeroInPlaceBytes) {
    std::memset(data_, 0, size_);
    return;
  }
  // A private anonymous mapping reads zero-filled pages after MADV_DONTNEED; the kernel only has
  // work for the pages that were written. Should it refuse, zeroing it all is the same result.
  if (madvise(data_, mapped_, MADV_DONTNEED) != 0) std::memset(data_, 0, size_);
}
