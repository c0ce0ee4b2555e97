// The password generator: unbiased draws, class guarantees, the look-alike characters left
// out, and the dialog.
#include <gtest/gtest.h>

#include <array>
#include <deque>

#include "app/dialogs/dialogs_fixture.hpp"
#include "app/dialogs/password_generator.hpp"

namespace calv::testing {
namespace {

// The source is scripted: it hands out exactly the queued draws, and the call count tells a
// rejected draw from an accepted one. It does not guard against running dry, so the queue must
// hold at least as many draws as the calls expected.
TEST(UniformIndex, RejectsDrawsInTheBiasZoneAndKeepsTheHighHalf) {
  // n = 3: zone = 3·2^62 − 1. A draw v gives hi = floor(v·3 / 2^64), lo = v·3 mod 2^64.
  const std::uint64_t n = 3;
  // The shift puts the top bit of n at bit 63: 3 is binary 11, so 62 places fill the word without
  // overflow. Another n needs its own shift; for 8 it would be 60.
  const std::uint64_t zone = (n << 62) - 1;
  // v = 2^64 − 1: lo = 2^64 − 3 > zone, rejected. v = 2^63: lo = 2^63 ≤ zone, hi = 1.
  std::deque<std::uint64_t> draws{~0ull, 1ull << 63};
  int calls = 0;
  RandomSource src = [&] {
    ++calls;
    std::uint64_t v = draws.front();
    draws.pop_front();
    return v;
  };
  EXPECT_EQ(uniform_index(n, src), 1u);
  EXPECT_EQ(calls, 2) << "the draw in the bias zone was not thrown away";
  // Checks the test's own premise: the low half of (2^64 − 1)·3 is 2^64 − 3, which lies above the
  // zone, so the first draw really is one to reject.
  EXPECT_GT((static_cast<unsigned __int128>(~0ull) * n) & ~0ull, zone);
  // n = 8: zone = 2^63 − 1; v = 2^61 gives hi 1, lo 0, accepted at once.
  calls = 0;
  // src holds the queue and the counter by reference, so refilling one and zeroing the other gives
  // the same source a new script.
  draws = {1ull << 61};
  EXPECT_EQ(uniform_index(8, src), 1u);
  EXPECT_EQ(calls, 1);
  // n = 1 is always 0.
  EXPECT_EQ(uniform_index(1), 0u);
}

// Uses the default random source, so the result differs from run to run, and even a fair generator
// can very rarely exceed the bound.
TEST(UniformIndex, ChiSquareOverAHundredThousandDraws) {
  constexpr std::uint64_t n = 12;
  constexpr int draws = 100000;
  std::array<int, n> counts{};
  for (int i = 0; i < draws; ++i) {
    const std::uint64_t k = uniform_index(n);
    // Fatal on purpose: k indexes counts on the next line, and a value of 12 or more would write
    // past the array.
    ASSERT_LT(k, n);
    ++counts[k];
  }
  // The cast comes before the division to keep the fraction: 100000 / 12 is 8333.33 per bucket,
  // not 8333. A bucket holding 8500 then adds 166.67² / 8333.33, about 3.33, to chi2.
  const double expected = static_cast<double>(draws) / n;
  double chi2 = 0;
  for (int c : counts) chi2 += (c - expected) * (c - expected) / expected;
  // 11 degrees of freedom: the 99.99 % quantile is about 35.6.
  EXPECT_LT(chi2, 35.6) << "chi2 = " << chi2;
}

TEST(GeneratePassword, ClassesLengthAndExcludedCharacters) {
  struct Case {
    GeneratorOptions o;
    std::size_t length;
    std::vector<std::string_view> must;  // one of each
    std::string_view allowed;
  };
  // The cases keep string views into this text, so it has to be a named string that outlives them.
  const std::string all = std::string(kUpperChars) + std::string(kLowerChars) + std::string(kDigitChars) +
                          std::string(kSymbolChars);
  // The edge cases: with every class off, the lower-case letters serve alone; a length of 2 with
  // two classes leaves no room beyond the guaranteed characters; a length of 0 with four classes
  // still gives 4, one for each.
  const Case cases[] = {
      {{8, true, true, true, true}, 8, {kUpperChars, kLowerChars, kDigitChars, kSymbolChars}, all},
      {{20, true, true, true, true}, 20, {kUpperChars, kLowerChars, kDigitChars, kSymbolChars}, all},
      {{8, false, false, false, false}, 8, {kLowerChars}, kLowerChars},
      {{2, false, false, true, true}, 2, {kDigitChars, kSymbolChars}, "23456789!@#$%&*-_=+?"},
      {{0, true, true, true, true}, 4, {kUpperChars, kLowerChars, kDigitChars, kSymbolChars}, all},
  };
  int first_four_in_class_order = 0;
  for (const Case& c : cases) {
    // A single password could satisfy the class checks by luck, so each case is repeated.
    for (int round = 0; round < 300; ++round) {
      const SecretString pw = generate_password(c.o);
      const std::string_view s = pw.view();
      ASSERT_EQ(s.size(), c.length);
      for (std::string_view cls : c.must) EXPECT_NE(s.find_first_of(cls), std::string_view::npos) << s;
      EXPECT_EQ(s.find_first_not_of(c.allowed), std::string_view::npos) << s;
      // Tested apart from the allowed set, which is mostly built from the generator's own
      // constants: a look-alike added to one of those would pass the check above.
      EXPECT_EQ(s.find_first_of("IOl01"), std::string_view::npos) << s;
      if (c.length == 8 && c.must.size() == 4 && kUpperChars.find(s[0]) != std::string_view::npos &&
          kLowerChars.find(s[1]) != std::string_view::npos && kDigitChars.find(s[2]) != std::string_view::npos &&
          kSymbolChars.find(s[3]) != std::string_view::npos)
        ++first_four_in_class_order;
    }
  }
  // Only the first case can raise the counter. Unshuffled, all 300 rounds would count; shuffled, a
  // few still may by chance, hence a bound below 300 and not zero.
  EXPECT_LT(first_four_in_class_order, 300) << "the guaranteed characters were never shuffled";
}

using GeneratorDialog = DialogsFixture;

// The password lives in the dialog state, not in the drawn window, which is why closing the dialog
// does not lose it.
TEST_F(GeneratorDialog, OpensWithAPasswordRegeneratesOnOptionsAndKeepsItAcrossOpenings) {
  start_on(tree());
  app->dialogs.show_generator = true;
  settle();
  // Copied into a string because a view would follow the secret's storage, which the next
  // generation replaces.
  const std::string first(app->dialogs.generator.password.view());
  EXPECT_EQ(first.size(), 20u);
  ASSERT_TRUE(ui->click("Chiffres", "interrupteur"));
  settle();
  const std::string second(app->dialogs.generator.password.view());
  EXPECT_NE(second, first);
  EXPECT_EQ(second.find_first_of(kDigitChars), std::string::npos);
  ASSERT_TRUE(ui->click("Générer"));
  EXPECT_NE(std::string(app->dialogs.generator.password.view()), second);
  const std::string shown(app->dialogs.generator.password.view());
  ASSERT_TRUE(ui->click("Copier"));
  ASSERT_TRUE(app->window.status);
  EXPECT_EQ(app->window.status->text, "Mot de passe généré copié");
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), shown);
  EXPECT_TRUE(app->housekeeping.clipboard_clear_at) << "a copied password is cleared after the delay";
  EXPECT_TRUE(app->dialogs.show_generator);
  ui->press_key(Key::Escape);
  settle();
  EXPECT_FALSE(app->dialogs.show_generator);
  app->dialogs.show_generator = true;
  settle();
  EXPECT_EQ(std::string(app->dialogs.generator.password.view()), shown) << "reopening keeps the last password";
}

}  // namespace
}  // namespace calv::testing
