// Containers for secrets: passwords, passphrases, tokens, keys and decrypted payloads.
// Their memory is zeroed before it is released or reused, and they never convert to
// std::string implicitly, so a copy that escapes wiping has to be written out on purpose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace calv {

class SecretString {
 public:
  SecretString() noexcept = default;
  explicit SecretString(std::string_view text);
  explicit SecretString(const char* text) : SecretString(std::string_view(text)) {}
  SecretString(const SecretString& other);
  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(const SecretString& other);
  SecretString& operator=(SecretString&& other) noexcept;
  ~SecretString();

  // Takes over a std::string's bytes and zeroes the string's buffer (its whole capacity).
  static SecretString take(std::string& text);

  const char* data() const noexcept { return buf_ ? buf_ : ""; }
  char* data() noexcept { return buf_; }
  const char* c_str() const noexcept { return data(); }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return cap_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {data(), size_}; }

  void assign(std::string_view text);
  void append(std::string_view text);
  void push_back(char c);
  // Grows or shrinks the content; new bytes are zero. The buffer keeps a NUL after size().
  void resize(std::size_t n);
  void reserve(std::size_t n);
  // Zeroes and empties the content, keeping the buffer.
  void clear() noexcept;
  // Zeroes the whole buffer and releases it.
  void wipe() noexcept;

  // Constant-time comparison of equal-length contents (length itself is not hidden).
  bool secure_equals(std::string_view other) const noexcept;

  friend bool operator==(const SecretString& a, const SecretString& b) noexcept {
    return a.view() == b.view();
  }

  // Test hook: the raw buffer including the bytes past size() up to capacity().
  std::string_view raw_buffer_for_tests() const noexcept { return {buf_ ? buf_ : "", buf_ ? cap_ + 1 : 0}; }

 private:
  void grow_to(std::size_t min_cap);
  char* buf_ = nullptr;    // cap_ + 1 bytes, NUL-terminated
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

// A 256-bit symmetric key, move-only, zeroed on destruction and on move.
class SecretKey {
 public:
  static constexpr std::size_t kSize = 32;
  SecretKey() noexcept { bytes_.fill(0); }
  explicit SecretKey(const std::array<std::uint8_t, kSize>& bytes) noexcept : bytes_(bytes) {}
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;
  ~SecretKey();

  // Explicit copy, for the rare places that must hold the key twice.
  SecretKey clone() const noexcept { return SecretKey(bytes_); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::uint8_t* data() noexcept { return bytes_.data(); }
  static constexpr std::size_t size() noexcept { return kSize; }
  void wipe() noexcept;
  bool equals(const SecretKey& other) const noexcept;  // constant time

 private:
  std::array<std::uint8_t, kSize> bytes_;
};

// Zeroes memory in a way the compiler cannot drop.
void secure_zero(void* p, std::size_t n) noexcept;
// Zeroes a std::string's whole buffer and empties it.
void secure_zero(std::string& s) noexcept;

}  // namespace calv
