// The byte layer of the terminal emulator: splits the peer's bytes into printable characters,
// C0 controls, ESC, CSI and OSC sequences and hands each one to a sink (the screen state).
// It keeps everything needed to resume in the middle of a sequence, so a chunk may end
// anywhere, even inside a UTF-8 character.
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace calv {

enum class VtParseState : std::uint8_t {
  Ground,
  Escape,               // after ESC
  EscapeIntermediate,   // after ESC and an intermediate byte
  Csi,
  Osc,
  OscEscape,            // ESC seen inside an OSC string
  IgnoredString,        // inside DCS, SOS, PM or APC
  IgnoredStringEscape,  // ESC seen inside such a string
};

// Decodes a complete UTF-8 sequence (lead byte and its continuation bytes); anything
// ill-formed (overlong, surrogate, past U+10FFFF) gives U+FFFD.
char32_t decode_utf8_sequence(const std::uint8_t* bytes, std::size_t len) noexcept;

// The sink is any type with these members (the screen implements them):
//   void print(char32_t);                       one character
//   void print_run(const char*, std::size_t);   a run of bytes 0x20..0x7E
//   void execute(std::uint8_t);                 a C0 control other than CAN, SUB and ESC
//   void esc_dispatch(std::uint8_t);            ESC followed by a byte this layer does not own
//   void designate(std::string_view intermediates, std::uint8_t final);
//   void csi_dispatch(std::span<const std::uint32_t> params, std::optional<std::uint8_t> marker,
//                     std::string_view intermediates, std::uint8_t final);
//   void osc_dispatch(std::string_view text);
struct VtParser {
  // Caps on what one sequence can make us keep: a peer sending "ESC [" and endless ";"
  // must not grow memory. Real parameter lists stay far below these.
  static constexpr std::size_t max_params = 256;
  static constexpr std::size_t max_intermediates = 8;
  static constexpr std::size_t max_osc = 4096;
  static constexpr std::uint32_t max_param_value = 65535;

  VtParseState state = VtParseState::Ground;
  std::vector<std::uint32_t> params;
  std::optional<std::uint32_t> param;
  std::optional<std::uint8_t> private_marker;
  std::string intermediates;
  std::string osc;
  // A UTF-8 sequence being read: the bytes so far and how many continuation bytes remain.
  std::array<std::uint8_t, 4> utf8_pending{};
  std::uint8_t utf8_len = 0;
  std::uint8_t utf8_expected = 0;

  template <class Sink>
  void feed(const std::uint8_t* p, std::size_t n, Sink& sink);

 private:
  void add_intermediate(std::uint8_t b) {
    if (intermediates.size() < max_intermediates) intermediates.push_back(static_cast<char>(b));
  }
  void end_param() {
    if (params.size() < max_params) params.push_back(param.value_or(0));
    param.reset();
  }
  template <class Sink>
  void control(std::uint8_t b, Sink& sink);
  template <class Sink>
  void escape(std::uint8_t b, Sink& sink);
  template <class Sink>
  void csi(std::uint8_t b, Sink& sink);
};

// End of the run of bytes 0x20..0x7E starting at `p`. Eight bytes are tested at once: in each
// byte, subtracting 0x20 sets the top bit below 0x20 and adding 0x01 sets it from 0x7F up,
// and the top bit itself marks bytes from 0x80 up. A borrow or carry only leaves a byte that
// failed the test, so it can only mark bytes after the first one out of the run.
inline const std::uint8_t* ascii_run_end(const std::uint8_t* p, const std::uint8_t* end) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t tops = 0x8080808080808080ull;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t out = ((w - 0x20 * ones) | (w + ones) | w) & tops;
      if (out != 0) return p + (std::countr_zero(out) >> 3);
      p += 8;
    }
  }
  while (p < end && *p >= 0x20 && *p < 0x7F) ++p;
  return p;
}

template <class Sink>
void VtParser::control(std::uint8_t b, Sink& sink) {
  switch (b) {
    case 24:  // CAN
    case 26:  // SUB
      state = VtParseState::Ground;
      break;
    case 27:  // ESC
      state = VtParseState::Escape;
      intermediates.clear();
      break;
    default:
      sink.execute(b);
  }
}

template <class Sink>
void VtParser::escape(std::uint8_t b, Sink& sink) {
  state = VtParseState::Ground;
  switch (b) {
    case ' ': case '#': case '%': case '(': case ')': case '*': case '+':
      state = VtParseState::EscapeIntermediate;
      intermediates.assign(1, static_cast<char>(b));
      break;
    case '[':
      state = VtParseState::Csi;
      params.clear();
      param.reset();
      private_marker.reset();
      intermediates.clear();
      break;
    case ']':
      state = VtParseState::Osc;
      osc.clear();
      break;
    case 'P': case 'X': case '^': case '_':
      state = VtParseState::IgnoredString;
      break;
    default:
      sink.esc_dispatch(b);
  }
}

template <class Sink>
void VtParser::csi(std::uint8_t b, Sink& sink) {
  if (b >= '0' && b <= '9') {
    std::uint32_t v = param.value_or(0) * 10 + (b - '0');
    param = v > max_param_value ? max_param_value : v;
  } else if (b == ';' || b == ':') {
    end_param();
  } else if (b >= '<' && b <= '?') {
    if (params.empty() && !param) private_marker = b;
  } else if (b >= 0x20 && b <= 0x2F) {
    add_intermediate(b);
  } else if (b >= 0x40 && b <= 0x7E) {
    if (param) end_param();
    state = VtParseState::Ground;
    sink.csi_dispatch(std::span<const std::uint32_t>(params), private_marker,
                      std::string_view(intermediates), b);
  }
}

template <class Sink>
void VtParser::feed(const std::uint8_t* p, std::size_t n, Sink& sink) {
  const std::uint8_t* const end = p + n;
  while (p < end) {
    std::uint8_t b = *p;
    switch (state) {
      case VtParseState::Osc:
        if (b == 7) {
          sink.osc_dispatch(osc);
          osc.clear();
          state = VtParseState::Ground;
        } else if (b == 24 || b == 26) {
          osc.clear();
          state = VtParseState::Ground;
        } else if (b == 27) {
          state = VtParseState::OscEscape;
        } else if (osc.size() < max_osc) {
          osc.push_back(static_cast<char>(b));
        }
        ++p;
        continue;
      case VtParseState::OscEscape:
        sink.osc_dispatch(osc);
        osc.clear();
        if (b == '\\') {
          state = VtParseState::Ground;
          ++p;
          continue;
        }
        // The ESC ended the string and starts a new sequence with this byte.
        state = VtParseState::Escape;
        intermediates.clear();
        break;
      case VtParseState::IgnoredString:
        if (b == 7 || b == 24 || b == 26) state = VtParseState::Ground;
        else if (b == 27) state = VtParseState::IgnoredStringEscape;
        ++p;
        continue;
      case VtParseState::IgnoredStringEscape:
        state = VtParseState::Ground;
        ++p;
        continue;
      default:
        break;
    }

    if (utf8_expected != 0) {
      if (b >= 0x80 && b <= 0xBF) {
        utf8_pending[utf8_len++] = b;
        if (--utf8_expected == 0) {
          char32_t ch = decode_utf8_sequence(utf8_pending.data(), utf8_len);
          utf8_len = 0;
          sink.print(ch);
        }
        ++p;
        continue;
      }
      utf8_expected = 0;
      utf8_len = 0;
      sink.print(U'\uFFFD');
    }

    if (b < 0x20 || b == 0x7F) {
      if (b != 0x7F) control(b, sink);
      ++p;
      continue;
    }

    switch (state) {
      case VtParseState::Ground: {
        if (b < 0x7F) {
          const std::uint8_t* q = ascii_run_end(p + 1, end);
          sink.print_run(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
          p = q;
          continue;
        }
        std::uint8_t need = b >= 0xC0 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2
                          : b >= 0xF0 && b <= 0xF7 ? 3 : 0;
        if (need == 0) {
          sink.print(U'\uFFFD');
          ++p;
          continue;
        }
        // Whole sequence in this chunk: decode it at once.
        if (static_cast<std::size_t>(end - p) > need) {
          bool whole = true;
          for (std::uint8_t i = 1; i <= need; ++i) whole = whole && (p[i] & 0xC0) == 0x80;
          if (whole) {
            sink.print(decode_utf8_sequence(p, need + 1u));
            p += need + 1;
            continue;
          }
        }
        utf8_pending[0] = b;
        utf8_len = 1;
        utf8_expected = need;
        ++p;
        continue;
      }
      case VtParseState::Escape:
        escape(b, sink);
        break;
      case VtParseState::EscapeIntermediate:
        if (b < 0x30) {
          add_intermediate(b);
        } else {
          state = VtParseState::Ground;
          sink.designate(std::string_view(intermediates), b);
        }
        break;
      case VtParseState::Csi:
        // Digits and separators, most of colour-heavy output, are read here in one go.
        if ((b >= '0' && b <= '9') || b == ';' || b == ':') {
          do {
            if (b <= '9') {
              const std::uint32_t v = param.value_or(0) * 10 + (b - '0');
              param = v > max_param_value ? max_param_value : v;
            } else {
              end_param();
            }
            ++p;
          } while (p < end && (b = *p, (b >= '0' && b <= '9') || b == ';' || b == ':'));
          continue;
        }
        csi(b, sink);
        break;
      default:
        break;
    }
    ++p;
  }
}

}  // namespace calv
