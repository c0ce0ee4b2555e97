// The dialogs that inform or ask one decision: the keyboard shortcuts ("help"), "about", the
// AI-control help ("ai_help") and the authorisation of a program that asks to drive the
// window ("ai_hello").
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/dialog_buttons.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// A program waiting for the person's authorisation; the AI-control channel queues it.
struct PendingAiClient {
  std::string label;     // shown to the person
  std::string identity;  // recognises further requests of the same program; may be empty
  std::function<void(bool allowed)> reply;  // answers the waiting request
};

struct ShortcutGroup {
  std::string_view title;
  std::span<const std::pair<std::string_view, std::string_view>> rows;  // key, action
};
std::span<const ShortcutGroup> shortcut_groups();

// Each returns true when the dialog asks to close.
bool show_shortcuts_dialog();
bool show_about_dialog();

struct AiHelpAnswer {
  std::optional<bool> set_ai_control;  // the switch asks for this state
  bool closed = false;
};
// `command`: the registration command for an MCP client.
AiHelpAnswer show_ai_help_dialog(bool ai_enabled, const std::string& command);
// "claude mcp add connexions -- \"{exe}\" --mcp".
std::string mcp_register_command(std::string_view exe_path);

struct AiHelloAnswer {
  Decision decision = Decision::Undecided;
  bool closed = false;
};
AiHelloAnswer show_ai_hello_dialog(std::string_view label, std::vector<UiElement>& elements);

}  // namespace calv
