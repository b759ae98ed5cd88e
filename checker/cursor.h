/* Bounds-checked reading of untrusted bytes. Every table the checker walks is
 * read through a Cursor: a read that would pass the end of the span fails,
 * leaves the output zero and marks the cursor bad, so a damaged file can stop
 * a walk but never make it read outside its buffer. Little-endian fields. */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace vk {

class Cursor {
 public:
  Cursor(const uint8_t *data, size_t size, size_t pos = 0)
      : data_(data), size_(data ? size : 0), pos_(pos), bad_(pos > size_) {}

  bool ok() const { return !bad_; }
  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return bad_ ? 0 : size_ - pos_; }
  bool atEnd() const { return bad_ || pos_ >= size_; }
  const uint8_t *here() const { return bad_ ? nullptr : data_ + pos_; }

  bool u8(uint8_t &v) { return take(&v, 1); }
  bool u16(uint16_t &v) { return take(&v, 2); }
  bool u32(uint32_t &v) { return take(&v, 4); }
  bool s16(int16_t &v) { return take(&v, 2); }
  /* Reads a 1-, 2- or 4-byte unsigned field into a 32-bit value. */
  bool uN(uint32_t &v, unsigned width) {
    v = 0;
    if (width == 1) { uint8_t b; bool r = u8(b); v = b; return r; }
    if (width == 2) { uint16_t w; bool r = u16(w); v = w; return r; }
    return u32(v);
  }
  bool bytes(void *out, size_t n) { return take(out, n); }
  bool skip(size_t n) {
    if (bad_ || n > size_ - pos_) { bad_ = true; return false; }
    pos_ += n;
    return true;
  }
  bool seek(size_t p) {
    if (bad_ || p > size_) { bad_ = true; return false; }
    pos_ = p;
    return true;
  }

 private:
  bool take(void *out, size_t n) {
    if (bad_ || n > size_ - pos_) {
      memset(out, 0, n);
      bad_ = true;
      return false;
    }
    memcpy(out, data_ + pos_, n);  /* little-endian host (x86) */
    pos_ += n;
    return true;
  }
  const uint8_t *data_;
  size_t size_;
  size_t pos_;
  bool bad_;
};

/* Field reads at fixed offsets of a header copy; out-of-range gives 0. */
inline uint32_t rd32(const uint8_t *p, size_t n, size_t off) {
  uint32_t v = 0;
  if (off <= n && n - off >= 4) memcpy(&v, p + off, 4);
  return v;
}
inline uint16_t rd16(const uint8_t *p, size_t n, size_t off) {
  uint16_t v = 0;
  if (off <= n && n - off >= 2) memcpy(&v, p + off, 2);
  return v;
}

}  // namespace vk
