// A surface in memory with guard bytes before and after its pixels and in
// the padding at the end of every row, so a test can tell whether drawing
// wrote anywhere it must not.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include <ruq/surface.h>

class GuardedSurface {
 public:
  static constexpr uint8_t kGuard = 0xA5;
  static constexpr int kGuardBytes = 64;

  GuardedSurface(ruqPixelType type, int width, int height, int padding = 8)
      : type_(type), width_(width), height_(height),
        bytes_(int((type >> 4) & 7)),
        pitch_(width * bytes_ + padding),
        memory_(size_t(kGuardBytes * 2 + pitch_ * height), kGuard) {
    for (int y = 0; y < height_; y++) memset(row(y), 0, size_t(width_ * bytes_));
  }

  ruqSurfaceDesc desc() {
    return ruqSurfaceDesc{width_, height_, pitch_, type_, memory_.data() + kGuardBytes};
  }
  int width() const { return width_; }
  int height() const { return height_; }
  int bytesPerPixel() const { return bytes_; }

  uint32_t at(int x, int y) const {
    uint32_t value = 0;
    if (bytes_ == 2) {
      uint16_t word;
      memcpy(&word, row(y) + x * 2, 2);
      value = word;
    } else {
      memcpy(&value, row(y) + x * bytes_, size_t(bytes_));
    }
    return value;
  }
  void set(int x, int y, uint32_t value) {
    if (bytes_ == 2) {
      uint16_t word = uint16_t(value);
      memcpy(row(y) + x * 2, &word, 2);
    } else {
      memcpy(row(y) + x * bytes_, &value, size_t(bytes_));
    }
  }
  void fill(uint32_t value) {
    for (int y = 0; y < height_; y++)
      for (int x = 0; x < width_; x++) set(x, y, value);
  }

  // True when no byte outside the pixels of the rows has changed.
  bool guardsIntact() const {
    const int rowBytes = width_ * bytes_;
    for (int i = 0; i < kGuardBytes; i++) {
      if (memory_[size_t(i)] != kGuard || memory_[memory_.size() - 1 - size_t(i)] != kGuard) return false;
    }
    for (int y = 0; y < height_; y++) {
      for (int i = rowBytes; i < pitch_; i++) {
        if (row(y)[i] != kGuard) return false;
      }
    }
    return true;
  }

 private:
  uint8_t* row(int y) { return memory_.data() + kGuardBytes + size_t(y) * size_t(pitch_); }
  const uint8_t* row(int y) const { return memory_.data() + kGuardBytes + size_t(y) * size_t(pitch_); }

  ruqPixelType type_;
  int width_;
  int height_;
  int bytes_;
  int pitch_;
  std::vector<uint8_t> memory_;
};
