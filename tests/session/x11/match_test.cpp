// The helpers' server-free parts: title and class matching, picture conversion, sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/x11/x11_match.hpp"
#include "session/x11/x11_window.hpp"

using namespace calv;

TEST(X11Match, WindowTitles) {
  struct Case {
    const char* title;
    const char* prefix;
    const char* suffix;
    bool match;
  };
  const Case cases[] = {
      {"", "", "", true},
      {"anything", "", "", true},
      {"  Bureau Distant - Serveur  ", "bureau distant", "serveur", true},
      {"BUREAU", "bureau", "", true},
      {"bureau", "BUREAU", "", true},
      {"\t\n Titre \u00a0", "titre", "titre", true},      // Unicode white space trimmed
      {"Éditeur ÉTÉ", "éditeur", "été", true},            // full Unicode lower-casing
      {"Straße", "STRASSE", "", false},                   // lower-casing, not case folding
      {"ΣΊΣΥΦΟΣ", "σίσυφος", "", true},                   // final sigma
      {"Titre", "titres", "", false},
      {"Titre", "", "xtitre", false},
      {"Other - Title", "title", "", false},
      {"Title - Other", "title", "title", false},
      {"ab", "ab", "b", true},                            // prefix and suffix may overlap
      // A peer number followed by " - " also accepts "number@".
      {"123456789@server - RustDesk", "123456789 - ", "rustdesk", true},
      {"123456789 - RustDesk", "123456789 - ", "rustdesk", true},
      {"123456789@server", "123456789 - ", "rustdesk", false},
      {"123456789-server", "123456789 - ", "", false},
      {"@x", " - ", "", true},                            // bare " - " becomes "@"
      {"12@", "12 -", "", false},                         // no alternative without the final space
      {"12@ host", "12 - ", "HOST", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(window_title_matches(c.title, c.prefix, c.suffix), c.match)
        << "'" << c.title << "' / '" << c.prefix << "' / '" << c.suffix << "'";
}

TEST(X11Match, WindowClassEitherHalf) {
  struct Case {
    const char* instance;
    const char* klass;
    const char* name;  // already lower-cased by the caller
    bool match;
  };
  const Case cases[] = {
      {"xterm", "XTerm", "xterm", true},
      {"myinst", "MyClass", "myclass", true},
      {"MYINST", "Other", "myinst", true},
      {"myinst", "MyClass", "my", false},
      {"myinst", "MyClass", "myinst myclass", false},
      {"google-chrome", "Google-chrome", "google-chrome", true},
      {"web app", "Web App", "app", true},  // halves with spaces give one word each
      {"", "", "", true},                   // no WM_CLASS: one empty word
      {"", "", "xterm", false},
      {"inst", "", "", false},
      {"zvweb12", "Zvweb12", "zvweb12", true},
      {"ZVWEB12", "x", "zvweb1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wm_class_matches(c.instance, c.klass, c.name), c.match)
        << c.instance << " / " << c.klass << " / " << c.name;
}

TEST(X11Match, PictureFromBlueGreenRedUnused) {
  // 2×2 picture: blue, green, red, unused per pixel; the unused byte is random.
  const std::vector<std::uint8_t> data = {1, 2, 3, 99, 10, 20, 30, 0, 0xFF, 0, 0, 7, 0, 0, 0xFF, 255};
  auto img = bgrx_to_rgba(data.data(), data.size(), 2, 2);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 2);
  EXPECT_EQ(img->height, 2);
  EXPECT_EQ(img->pixels, (std::vector<std::uint8_t>{3, 2, 1, 255, 30, 20, 10, 255, 0, 0, 0xFF, 255, 0xFF, 0, 0, 255}));

  // Extra data (row padding at the end) is ignored; too little data gives nothing.
  std::vector<std::uint8_t> longer = data;
  longer.resize(24, 0xAA);
  EXPECT_TRUE(bgrx_to_rgba(longer.data(), longer.size(), 2, 2));
  EXPECT_FALSE(bgrx_to_rgba(data.data(), data.size() - 1, 2, 2));
  EXPECT_FALSE(bgrx_to_rgba(data.data(), data.size(), 3, 2));
  EXPECT_FALSE(bgrx_to_rgba(data.data(), data.size(), 0, 2));
}

TEST(X11Match, SizesAtLeastOne) {
  EXPECT_EQ(at_least_one(0), 1u);
  EXPECT_EQ(at_least_one(-5), 1u);
  EXPECT_EQ(at_least_one(1), 1u);
  EXPECT_EQ(at_least_one(640), 640u);
}
