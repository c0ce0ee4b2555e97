/*
 * Keeps secret text in a hand-managed heap buffer and keys in a fixed array, and zeroes both
 * before their memory is released. Text enters through append, which makes room with grow_to;
 * assign is normally clear followed by append, and the text and copy constructors go through
 * assign. Moving a string hands over its buffer and leaves the source empty, while moving a key
 * copies the bytes and zeroes the source.
 */
#include "base/secret.hpp"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace calv {

void secure_zero(void* p, std::size_t n) noexcept {
  if (p && n) sodium_memzero(p, n);
}

void secure_zero(std::string& s) noexcept {
  // The bytes between size() and capacity() may still hold older content.
  s.resize(s.capacity());
  secure_zero(s.data(), s.size());
  s.clear();
}

SecretString::SecretString(std::string_view text) { assign(text); }

SecretString::SecretString(const SecretString& other) { assign(other.view()); }

SecretString::SecretString(SecretString&& other) noexcept
    : buf_(std::exchange(other.buf_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      cap_(std::exchange(other.cap_, 0)) {}

SecretString& SecretString::operator=(const SecretString& other) {
  if (this != &other) assign(other.view());
  return *this;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    wipe();
    buf_ = std::exchange(other.buf_, nullptr);
    size_ = std::exchange(other.size_, 0);
    cap_ = std::exchange(other.cap_, 0);
  }
  return *this;
}

SecretString::~SecretString() { wipe(); }

SecretString SecretString::take(std::string& text) {
  SecretString s(text);
  secure_zero(text);
  return s;
}

void SecretString::grow_to(std::size_t min_cap) {
  if (min_cap <= cap_ && buf_) return;
  // Doubles from at least 15: with cap_ 15 and 40 bytes wanted it goes to 30, then 60, so 61 bytes
  // with the terminator.
  std::size_t cap = cap_ < 15 ? 15 : cap_;
  while (cap < min_cap) cap *= 2;
  char* fresh = new char[cap + 1];
  std::memset(fresh, 0, cap + 1);
  if (buf_) {
    std::memcpy(fresh, buf_, size_);
    // The old block is zeroed before it returns to the heap, so growing leaves no stale copy
    // behind.
    secure_zero(buf_, cap_ + 1);
    delete[] buf_;
  }
  buf_ = fresh;
  cap_ = cap;
}

void SecretString::assign(std::string_view text) {
  // `text` may point into our own buffer; copy through a fresh buffer in that case.
  if (buf_ && text.data() >= buf_ && text.data() < buf_ + cap_ + 1) {
    // clear() would zero the very bytes `text` points at, so they are copied out first; the move
    // then wipes the old buffer.
    SecretString tmp(text);
    *this = std::move(tmp);
    return;
  }
  clear();
  append(text);
}

void SecretString::append(std::string_view text) {
  if (text.empty()) {
    // Even empty text gets a buffer, so the non-const data() is not null afterwards.
    if (!buf_) grow_to(0);
    return;
  }
  if (buf_ && text.data() >= buf_ && text.data() < buf_ + cap_ + 1) {
    // grow_to may free the buffer that `text` points into.
    SecretString tmp(text);
    append(tmp.view());
    return;
  }
  grow_to(size_ + text.size());
  std::memcpy(buf_ + size_, text.data(), text.size());
  size_ += text.size();
  buf_[size_] = '\0';
}

void SecretString::push_back(char c) { append(std::string_view(&c, 1)); }

void SecretString::resize(std::size_t n) {
  if (n > size_) {
    grow_to(n);
    std::memset(buf_ + size_, 0, n - size_);
  } else if (buf_) {
    // Shrinking from 10 to 4 zeroes bytes 4 to 9, so dropped characters do not linger.
    secure_zero(buf_ + n, size_ - n);
  }
  size_ = n;
  if (buf_) buf_[size_] = '\0';
}

void SecretString::reserve(std::size_t n) { grow_to(n); }

void SecretString::clear() noexcept {
  if (buf_) secure_zero(buf_, cap_ + 1);
  size_ = 0;
}

void SecretString::wipe() noexcept {
  if (buf_) {
    secure_zero(buf_, cap_ + 1);
    delete[] buf_;
  }
  buf_ = nullptr;
  size_ = 0;
  cap_ = 0;
}

bool SecretString::secure_equals(std::string_view other) const noexcept {
  // sodium_memcmp reads size_ bytes on both sides, so unequal lengths must leave here.
  if (other.size() != size_) return false;
  if (size_ == 0) return true;
  return sodium_memcmp(buf_, other.data(), size_) == 0;
}

SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  if (this != &other) {
    bytes_ = other.bytes_;
    other.wipe();
  }
  return *this;
}

SecretKey::~SecretKey() { wipe(); }

void SecretKey::wipe() noexcept { secure_zero(bytes_.data(), bytes_.size()); }

bool SecretKey::equals(const SecretKey& other) const noexcept {
  return sodium_memcmp(bytes_.data(), other.bytes_.data(), kSize) == 0;
}

}  // namespace calv
