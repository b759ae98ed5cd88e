/* Guarded blocks: every table buffer and name copy of the checker is one
 * allocation of n + 12 bytes: sentinel, size n, the n zero-filled data bytes,
 * sentinel. The caller sees the data; guardedFree checks the frame. GBuf owns
 * one such block and releases it with the size it was made with. */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <utility>

namespace vk {

constexpr uint32_t kSentinel = 0x01020304;
constexpr size_t kGuardOverhead = 12;

void *guardedAlloc(size_t n);            /* 0 -> null */
void guardedFree(void *block, size_t n); /* reports a damaged frame, frees anyway */

class GBuf {
 public:
  GBuf() = default;
  explicit GBuf(size_t n) : p_(static_cast<uint8_t *>(guardedAlloc(n))), n_(p_ ? n : 0) {}
  GBuf(GBuf &&o) noexcept : p_(o.p_), n_(o.n_) { o.p_ = nullptr; o.n_ = 0; }
  GBuf &operator=(GBuf &&o) noexcept {
    if (this != &o) { reset(); std::swap(p_, o.p_); std::swap(n_, o.n_); }
    return *this;
  }
  GBuf(const GBuf &) = delete;
  GBuf &operator=(const GBuf &) = delete;
  ~GBuf() { reset(); }
  void reset() { if (p_) guardedFree(p_, n_); p_ = nullptr; n_ = 0; }
  uint8_t *data() const { return p_; }
  size_t size() const { return n_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  uint8_t *p_ = nullptr;
  size_t n_ = 0;
};

}  // namespace vk
