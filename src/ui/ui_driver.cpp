/*
 * Simulates a person's input on a headless shell. An action looks its control up by label in the
 * current element list, aims at the centre of its rectangle and sends the events as one frame,
 * after which the shell settles. A control that is not found gives an error before any frame runs.
 */
#include "ui/ui_driver.hpp"

#include <fmt/format.h>

namespace calv {

UiDriver::UiDriver(HeadlessShell& shell, ElementSource elements)
    : shell_(shell), elements_(std::move(elements)) {}

std::optional<UiElement> UiDriver::find(std::string_view label, std::string_view kind) const {
  // The list is asked for anew at each search, and the match is returned as a copy, so it outlives
  // the next frame's list.
  for (const UiElement& e : elements_()) {
    if (e.label == label && (kind.empty() || e.kind == kind)) return e;
  }
  return std::nullopt;
}

Result<UiElement> UiDriver::require(std::string_view label, std::string_view kind) const {
  if (auto e = find(label, kind)) return *e;
  // The error names every element present, so a failed lookup shows what the screen held instead.
  std::string seen;
  for (const UiElement& e : elements_()) seen += fmt::format(" « {} » ({})", e.label, e.kind);
  return fail(fmt::format("aucun élément « {} » ({}) ; présents :{}", label, kind, seen));
}

ev::PointerButtonEvent UiDriver::press(Vec2 pos, PointerButton b, double dt) const {
  ev::PointerButtonEvent e;
  e.button = b;
  e.pressed = true;
  e.pos = pos;
  // `dt` is in seconds after the shell's current time; it orders events that share a frame.
  e.time = shell_.time_now() + dt;
  return e;
}

ev::PointerButtonEvent UiDriver::release(Vec2 pos, PointerButton b, double dt) const {
  ev::PointerButtonEvent e = press(pos, b, dt);
  e.pressed = false;
  return e;
}

void UiDriver::frame(std::vector<InputEvent> events) {
  shell_.step(std::move(events));
  shell_.settle();
}

void UiDriver::click_at(Vec2 pos, PointerButton button) {
  frame({ev::PointerMoved{pos}, press(pos, button, 0.0), release(pos, button, 0.05)});
}

Result<void> UiDriver::click(std::string_view label, std::string_view kind) {
  auto e = require(label, kind);
  if (!e) return fail(e.error());
  click_at(e->rect.center());
  return {};
}

Result<void> UiDriver::right_click(std::string_view label, std::string_view kind) {
  auto e = require(label, kind);
  if (!e) return fail(e.error());
  click_at(e->rect.center(), PointerButton::Secondary);
  return {};
}

Result<void> UiDriver::double_click(std::string_view label, std::string_view kind) {
  auto e = require(label, kind);
  if (!e) return fail(e.error());
  Vec2 p = e->rect.center();
  // The presses are 0.09 s apart at one position, with a release between them.
  frame({ev::PointerMoved{p}, press(p, PointerButton::Primary, 0.0),
         release(p, PointerButton::Primary, 0.04), press(p, PointerButton::Primary, 0.09),
         release(p, PointerButton::Primary, 0.13)});
  return {};
}

Result<void> UiDriver::drag(std::string_view label, Vec2 by, std::string_view kind) {
  auto e = require(label, kind);
  if (!e) return fail(e.error());
  Vec2 a = e->rect.center();
  std::vector<InputEvent> events{ev::PointerMoved{a}, press(a)};
  // Four equal steps, the last on the target: a move of 40 points passes 10, 20, 30 and 40. The
  // release then happens at that same point.
  for (int i = 1; i <= 4; ++i) {
    Vec2 p{a.x + by.x * i / 4, a.y + by.y * i / 4};
    events.emplace_back(std::in_place_type<ev::PointerMoved>, p);
  }
  events.emplace_back(std::in_place_type<ev::PointerButtonEvent>,
                      release({a.x + by.x, a.y + by.y}, PointerButton::Primary, 0.2));
  frame(std::move(events));
  return {};
}

void UiDriver::type_text(std::string_view text) {
  frame({ev::Text{std::string(text)}});
}

void UiDriver::press_key(Key key, Modifiers mods) {
  frame({ev::KeyEvent{key, true, false, mods}, ev::KeyEvent{key, false, false, mods}});
}

}  // namespace calv
