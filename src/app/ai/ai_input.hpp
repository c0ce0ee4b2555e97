// The AI's virtual pointer and keyboard: its key names, its coordinates (pixels of the window
// picture, turned into points) and the event batches each command queues, one batch a frame,
// with the command's reply queued behind them.
#pragma once

#include <optional>
#include <string_view>

#include "app/ai/ai_state.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// The key a name denotes (the names the AI's tools document); the same lookup in upper case
// when the name itself is unknown; none when both fail.
std::optional<Key> parse_key_name(std::string_view name);

// (x / ppp, y / ppp) when `args` is an object whose `x` and `y` are both JSON numbers.
std::optional<Vec2> ai_point_arg(const AiJson& args, float ppp);

// Members of an AI request's arguments, read as the tools document them: a text only from a
// JSON string, a flag only from true or false, an id only from a non-negative integer, a
// number from any JSON number (single precision).
std::optional<std::string> ai_text_arg(const AiJson& args, const char* key);
bool ai_flag_arg(const AiJson& args, const char* key);
std::optional<std::uint64_t> ai_id_arg(const AiJson& args, const char* key);
std::optional<float> ai_number_arg(const AiJson& args, const char* key);

// The control click_element means by `label` (lower-cased): the first whose lower-cased label
// equals it, else the first whose lower-cased label contains it; none for an empty label.
// Controls without a label never match.
const UiElement* match_ui_element(const std::vector<UiElement>& elements, std::string_view label);

// Click (or double click) at `point`: moved; pressed and released (twice for a double click)
// in one batch; an empty batch; then the reply {"ok":true,"result":result}. Moves the AI's
// pointer there.
void queue_ai_click(AiState& ai, PointerButton button, bool twice, Vec2 point, OneShotSender<AiJson> reply,
                    AiJson result);
void queue_ai_move(AiState& ai, Vec2 point, OneShotSender<AiJson> reply);
// Pointer moved and a wheel of `dy` pixels (positive scrolls down), in one batch; one notch
// of the wheel scrolls `points_per_notch` points.
void queue_ai_scroll(AiState& ai, Vec2 point, float dy, float ppp, float points_per_notch, OneShotSender<AiJson> reply,
                     AiJson result);
// Pressed at `from`, `steps` moves to `to` (the last one on it), released there.
void queue_ai_drag(AiState& ai, Vec2 from, Vec2 to, int steps, OneShotSender<AiJson> reply, AiJson result);
void queue_ai_text(AiState& ai, std::string text, OneShotSender<AiJson> reply);
void queue_ai_key(AiState& ai, Key key, Modifiers mods, OneShotSender<AiJson> reply, AiJson result);

}  // namespace calv
