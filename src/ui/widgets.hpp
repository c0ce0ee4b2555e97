// The shared widgets every screen is built from: buttons in their five shapes, the on/off
// switch, icon tiles, captions, notes, badges, status dots, text and secret fields, the browse
// button of path settings, the password strength meter, the "Importer" popup and text
// shortening. Clickable widgets record themselves in the frame's element list.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "theme/color.hpp"
#include "ui/ui_paint.hpp"

struct ImGuiInputTextCallbackData;

namespace calv {

// The settings row whose controls are being drawn (one per GUI context). A switch drawn while the
// row has a label not yet registered records itself under that label, so only the first
// switch of a row is recorded.
struct CurrentSettingRow {
  std::optional<std::string> label;
  bool registered = false;
};
CurrentSettingRow& current_setting_row();

Response button(std::string_view label, Rgba fill, Rgba text, std::optional<Rgba> outline,
                bool enabled = true);
// The three ways dialog footers use it.
Response primary_button(std::string_view label, bool enabled = true);
Response secondary_button(std::string_view label, bool enabled = true);
Response destructive_button(std::string_view label, bool enabled = true);

Response filled_action_button(std::string_view glyph, std::string_view label, Rgba fill,
                              bool enabled = true);
Response outlined_action_button(std::string_view glyph, std::string_view label);
Response ribbon_button(std::string_view glyph, std::string_view label, bool enabled = true);
Response strip_button(std::string_view glyph, std::string_view label);
// Records nothing: the caller knows what the icon means and records it when it should.
Response icon_button(std::string_view glyph, Rgba colour, float size_points);
// The browse button beside a path field. The compact form records nothing.
Response path_field(bool compact);

// One choice of a set of radio buttons: a round mark and its text, recorded as a choice under
// its text. True when clicked; a disabled choice is drawn weak, senses nothing and is not
// recorded.
bool radio_row(std::string_view text, bool selected, bool enabled = true);

// The caption of a two-column form's row, at mid-height of a one-line field, then the
// cursor placed `column_points` to the right on the same line for the row's field.
void form_caption(std::string_view text, float column_points);

// The on/off switch (`switch` in the design; a C++ keyword). Flips `*value` when clicked.
Response ui_switch(bool* value);

Response icon_tile(std::string_view glyph, Rgba colour);
void section_caption(std::string_view text);
void note_label(std::string_view text);
Response pill_label(std::string_view text);
Response status_dot(Rgba colour, float radius_points);
void icon_note(std::string_view glyph, Rgba colour, std::string_view text);

// Single-line text field, the hint shown while it is empty. `id` tells apart fields with the
// same hint. The width is in points; kFieldFullWidth makes the field as wide as the region.
inline constexpr float kFieldFullWidth = -1;
Response text_field(std::string& text, std::string_view hint, std::string_view id = {},
                    float width_points = 160);
// The same for a password or passphrase: edits the SecretString in place (ImGui writes into
// its buffer and grows it through the resize callback) and shows dots, unless `masked` is off
// (a secret the person may read while typing it, such as a one-time code).
Response secret_field(SecretString& secret, std::string_view hint, std::string_view id = {},
                      float width_points = 160, bool masked = true);
// A multi-line field of `rows` visible rows, as wide as the region, editing a SecretString in
// place with its text shown (a text that may hold a password, such as one to type into a
// session).
Response secret_text_area(SecretString& secret, std::string_view id, int rows);
// ImGui keeps copies of the text being edited (its edit buffers and undo stack). A dialog
// holding secret fields calls this when it closes: the copies are zeroed and the field loses
// its focus.
void clear_text_edit_state();
// Gives the keyboard to a field: the next one drawn, or with `offset` -1 the one just drawn
// (as ImGui's SetKeyboardFocusHere). The field takes it over the next frames and reads no
// characters in the frame it becomes active, so what is typed meanwhile waits for it: a
// person typing as soon as a dialog opens, or right after a refused password, loses no key.
void focus_field_here(int offset = 0);
// The keyboard leaves a field that will take it back (focus_field_here) in the next frame:
// what is typed meanwhile waits for it.
void hold_typing_for_focus();

// Password strength.
struct PasswordStrength {
  std::string_view level;  // "Vide", "Faible", "Moyen", "Fort", "Très fort"
  Rgba colour;
  double bits = 0;
  float fraction = 0;  // of the meter's width
};
PasswordStrength password_strength(std::string_view password);
void show_strength_bar(float fraction, Rgba colour);
void password_strength_label(std::string_view password);

// The popup of an "Importer" button: toggled by the button, closed by any click outside the
// button or by Escape. Returns the index of the import source chosen this frame. `menu` draws
// the rows and returns the index clicked; the default is the main window's import-source menu.
using ImportMenuFn = std::function<std::optional<int>()>;
std::optional<int> import_menu_popup(const Response& button, std::string_view id,
                                     const ImportMenuFn& menu = {});
// Whether one of our own popups is open (they count as popups for the dialog frame).
bool own_popup_open();
// Our own popup `id` under `button`, one open at a time: a click on the button opens it
// (closing any other) or closes it, and a popup not drawn in the last frame has gone with its
// screen. True when it is open in this frame; the caller then draws it, and closes it with
// close_own_popup().
bool own_popup_toggled_by(const Response& button, std::string_view id);
void close_own_popup();
// The import-source menu: header and one row per import source (ui/import_sources.hpp),
// each recorded as "menu". Returns the chosen source's place in that list.
std::optional<int> import_source_menu();

// The resize callback of an ImGui text field editing a std::string (its user data).
int resize_std_string(ImGuiInputTextCallbackData* data);

// At most `max` Unicode scalar values, the last being "…" when the text was longer.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max);
// The text when it fits in `width` ImGui units in the font `f`; otherwise its longest start
// that fits once "…" ends it (at least "…").
std::string truncate_to_width(std::string_view text, float width, const SizedFont& f);

// French upper case of the letters the interface writes (ASCII, Latin-1, œ).
std::string upper_case(std::string_view text);

}  // namespace calv
