// One redraw of the tray popup in software at its largest, 420 pixels wide and about 600
// high (target: under 10 ms), next to an empty redraw measured in the same run.
//   empty_redraw    reference: the 420 x 600 buffer filled with the background only.
//   popup_redraw    tray_paint_menu: headers, separators, a highlight, glyphs and labels.
#include <benchmark/benchmark.h>

#include <string>

#include "theme/icon_font.hpp"
#include "tray/tray_popup_model.hpp"

namespace {

calv::TrayPopupModel big_popup() {
  using namespace calv;
  std::vector<TrayMenuItem> items;
  static const std::string monitor = glyph_text(glyph::monitor), power = glyph_text(glyph::power);
  items.push_back({tray_kind::toggle, 0, "Masquer la fenêtre", monitor});
  items.push_back({tray_kind::separator, 0, {}, {}});
  items.push_back({tray_kind::header, 0, "Favoris", {}});
  for (int i = 0; i < 17; ++i) {
    items.push_back({tray_kind::open_entry, static_cast<std::uint64_t>(i),
                     "Serveur de production numéro " + std::to_string(i) + " — équipe réseau", monitor});
  }
  items.push_back({tray_kind::separator, 0, {}, {}});
  items.push_back({tray_kind::quit, 0, "Quitter", power});
  TrayPopupModel p = tray_layout_menu(std::move(items), tray_font().text ? &*tray_font().text : nullptr);
  p.width = 420;
  p.selected = 4;
  return p;
}

void BM_EmptyRedraw(benchmark::State& state) {
  for (auto _ : state) {
    calv::TrayCanvas c(420, 600, calv::tray_menu_background);
    benchmark::DoNotOptimize(c.bytes.data());
  }
}
BENCHMARK(BM_EmptyRedraw)->Name("empty_redraw")->Unit(benchmark::kMillisecond);

void BM_PopupRedraw(benchmark::State& state) {
  const calv::TrayPopupModel p = big_popup();
  state.counters["height"] = p.height;
  for (auto _ : state) {
    calv::TrayCanvas c = calv::tray_paint_menu(p, calv::tray_font());
    benchmark::DoNotOptimize(c.bytes.data());
  }
}
BENCHMARK(BM_PopupRedraw)->Name("popup_redraw")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
