// The password generator: unbiased random passwords from four fixed character classes, with
// at least one character of every chosen class, and the "generator" dialog that shows one,
// its strength and the options, and copies it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// The classes, in their fixed order; look-alike characters (I, O, l, 0, 1) are left out.
inline constexpr std::string_view kUpperChars = "ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::string_view kLowerChars = "abcdefghijkmnopqrstuvwxyz";
inline constexpr std::string_view kDigitChars = "23456789";
inline constexpr std::string_view kSymbolChars = "!@#$%&*-_=+?";

// 64 random bits; the operating system's random source unless a test gives another.
using RandomSource = std::function<std::uint64_t()>;
std::uint64_t os_random_u64();

// An index in 0..n-1 (n >= 1), every index exactly equally likely: the high half of the
// 128-bit product of a random value and n, drawn again while the low half falls above the
// largest n·2^k − 1 that fits in 64 bits.
std::uint64_t uniform_index(std::uint64_t n, const RandomSource& random = os_random_u64);

struct GeneratorOptions {
  std::uint64_t length = 20;
  bool upper = true;
  bool lower = true;
  bool digits = true;
  bool symbols = true;
  friend bool operator==(const GeneratorOptions&, const GeneratorOptions&) = default;
};

// The chosen classes in order; the lower-case class alone when none is chosen.
std::vector<std::string_view> chosen_classes(const GeneratorOptions& options);
// One random character of each class, in class order.
std::string pick_random_chars(std::span<const std::string_view> classes,
                              const RandomSource& random = os_random_u64);
// A new password of max(length, number of classes) characters.
SecretString generate_password(const GeneratorOptions& options,
                               const RandomSource& random = os_random_u64);

// The dialog's state, kept for the whole run (never saved); DialogsState::show_generator
// opens it.
struct GeneratorState {
  GeneratorOptions options;
  SecretString password;  // on display; kept when the dialog closes

  void wipe_secrets() noexcept { password.wipe(); }
};

struct GeneratorAnswer {
  std::optional<SecretString> copy;  // "Copier": the password shown in the field
  bool closed = false;
};

// The "generator" dialog for one frame.
GeneratorAnswer show_password_generator_dialog(GeneratorState& state, std::vector<UiElement>& elements);

}  // namespace calv
