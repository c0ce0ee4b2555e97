/*
 * Describes the offered tools in a constant table and turns it into the JSON array that answers
 * "tools/list". mcp_tool_list walks the rows and property builds the schema of one argument; the
 * array is made anew on each call, so nothing is cached or shared. The table informs the client
 * and enforces nothing: names and arguments of a call are passed on without being compared with
 * it. A tool's name is sent to the window as the command, and mcp_result_of_reply compares it for
 * the two screenshot tools, so a renaming has to be made in those places as well.
 */
#include "mcp/mcp_tools.hpp"

#include <initializer_list>
#include <string_view>

namespace calv {

namespace {

// One argument of a tool: its JSON type and, where the table gives them, its allowed
// values, its default (JSON text) and its description.
struct Arg {
  // Becomes the key in the tool's "properties" object, so it must be unique within one tool: a
  // second argument of the same name would replace the first.
  std::string_view name;
  // Copied into the schema as written, so it has to be a JSON Schema type name. "array" has an
  // extra effect in property, which then adds the item type.
  std::string_view type;
  std::initializer_list<std::string_view> values = {};
  // Parsed as JSON, so a string needs quotes of its own: "\"left\"" gives the string left, while
  // "12" gives the number 12 and "false" a boolean. Empty means no default; a default of an empty
  // string would be written "\"\"".
  std::string_view default_json = {};
  std::string_view description = {};
};

struct Tool {
  std::string_view name;
  std::string_view description;
  std::initializer_list<Arg> args;
  // Should repeat names from args. The two lists are not compared, so a misspelt name would reach
  // the client as a required argument that has no description. The order here is free of that of
  // args: mouse_scroll lists dy first there and last here.
  std::initializer_list<std::string_view> required;
};

// The pointer pair that mouse_click, mouse_move and mouse_scroll share.
const Arg kPointerX{"x", "number", {}, {}, "Pixels de la capture d'écran, depuis le bord gauche"};
// A change of wording here reaches those three tools together. mouse_drag has its own x and y
// without descriptions, since its tool description explains both points.
const Arg kPointerY{"y", "number", {}, {}, "Pixels depuis le haut"};

// The order of the array is the order the tools are offered in.
const Tool kTools[] = {
    {"app_state",
     "État de l'application : verrouillée ou non, taille de la fenêtre en pixels, entrée sélectionnée, sessions.",
     {},
     {}},
    {"app_screenshot",
     "Capture de la fenêtre de l'application (PNG). Les coordonnées des autres outils sont en pixels de cette image.",
     {},
     {}},
    {"app_ui_elements",
     "Liste des éléments cliquables visibles (libellé, type, rectangle en pixels).",
     {Arg{"contains", "string", {}, {}, {}}},
     {}},
    {"mouse_click",
     "Clic avec le pointeur virtuel de l'IA (ne bouge pas la souris de l'utilisateur).",
     {Arg{"button", "string", {"left", "right", "middle"}, "\"left\"", {}}, Arg{"double", "boolean", {}, "false", {}}, kPointerX, kPointerY},
     {"x", "y"}},
    {"mouse_move",
     "Déplace le pointeur virtuel (survol).",
     {kPointerX, kPointerY},
     {"x", "y"}},
    {"mouse_scroll",
     "Fait défiler sous le pointeur virtuel.",
     {Arg{"dy", "number", {}, {}, "Défilement vertical en pixels (positif = descendre, négatif = monter)"}, kPointerX, kPointerY},
     {"x", "y", "dy"}},
    {"mouse_drag",
     "Glisser-déposer avec le pointeur virtuel : appui en (x, y), déplacement jusqu'à (x2, y2), relâchement (séparateurs de la mosaïque, onglets…).",
     {Arg{"steps", "integer", {}, "12", {}}, Arg{"x", "number", {}, {}, {}}, Arg{"x2", "number", {}, {}, {}}, Arg{"y", "number", {}, {}, {}}, Arg{"y2", "number", {}, {}, {}}},
     {"x", "y", "x2", "y2"}},
    {"click_element",
     "Clique sur un élément visible par son libellé (voir app_ui_elements).",
     {Arg{"button", "string", {"left", "right"}, {}, {}}, Arg{"double", "boolean", {}, {}, {}}, Arg{"label", "string", {}, {}, {}}},
     {"label"}},
    {"type_text",
     "Tape du texte dans le champ qui a le focus (clavier virtuel).",
     {Arg{"text", "string", {}, {}, {}}},
     {"text"}},
    {"press_key",
     "Appuie sur une touche (Enter, Escape, Tab, F2, Delete, ArrowDown, A…), avec modificateurs.",
     {Arg{"alt", "boolean", {}, {}, {}}, Arg{"ctrl", "boolean", {}, {}, {}}, Arg{"key", "string", {}, {}, {}}, Arg{"shift", "boolean", {}, {}, {}}},
     {"key"}},
    {"list_entries",
     "Liste les entrées (id, nom, type, hôte, dossier, étiquettes). Jamais de mot de passe.",
     {Arg{"limit", "integer", {}, "200", {}}, Arg{"query", "string", {}, {}, {}}},
     {}},
    {"select_entry",
     "Sélectionne une entrée et affiche sa fiche.",
     {Arg{"id", "integer", {}, {}, {}}},
     {"id"}},
    {"open_session",
     "Ouvre la session d'une entrée (bureau à distance, SSH, web…).",
     {Arg{"id", "integer", {}, {}, {}}},
     {"id"}},
    {"create_entry",
     "Crée une entrée.",
     {Arg{"command", "string", {}, {}, {}}, Arg{"domain", "string", {}, {}, {}}, Arg{"extra_args", "string", {}, {}, "Arguments supplémentaires du client (ssh, FreeRDP)"}, Arg{"folder_id", "integer", {}, {}, {}}, Arg{"host", "string", {}, {}, {}}, Arg{"key_file", "string", {}, {}, "Clé privée SSH"}, Arg{"kind", "string", {"rdp", "ssh", "vnc", "telnet", "web", "powershell", "command", "folder", "credential", "rustdesk"}, {}, "rustdesk : host = ID RustDesk"}, Arg{"name", "string", {}, {}, {}}, Arg{"notes", "string", {}, {}, {}}, Arg{"port", "integer", {}, {}, {}}, Arg{"tags", "array", {}, {}, {}}, Arg{"url", "string", {}, {}, {}}, Arg{"username", "string", {}, {}, {}}},
     {"kind", "name"}},
    {"session_screenshot",
     "Capture d'écran d'une session ouverte (bureau à distance, VNC, terminal : avec son texte). session_id : id donné par app_state. Enregistrée aussi dans Images › Calvanesse.",
     {Arg{"session_id", "integer", {}, {}, {}}},
     {"session_id"}},
    {"video_start",
     "Commence une vidéo (.mp4, 10 images/s) d'une session (session_id, voir app_state) ou, sans session_id, de toute la fenêtre avec le pointeur de l'IA : pour filmer ce que vous faites (tutoriel). Plusieurs vidéos peuvent tourner en même temps.",
     {Arg{"session_id", "integer", {}, {}, {}}},
     {}},
    {"video_stop",
     "Termine la vidéo de la session (ou de la fenêtre, sans session_id) et donne le chemin du fichier.",
     {Arg{"session_id", "integer", {}, {}, {}}},
     {}},
    {"activate_session",
     "Affiche une session ouverte (son onglet, ou son volet dans la mosaïque) : session_id de app_state.",
     {Arg{"session_id", "integer", {}, {}, {}}},
     {"session_id"}},
    {"send_text",
     "Envoie du texte à une session terminal ou VNC sans l'afficher (\\n = Entrée), même si elle n'est pas affichée : pour piloter plusieurs sessions à la fois.",
     {Arg{"session_id", "integer", {}, {}, {}}, Arg{"text", "string", {}, {}, {}}},
     {"session_id", "text"}},
    {"move_entry",
     "Range une entrée ou un dossier (id) : before_id / after_id = juste avant / après cet élément (dans son dossier), folder_id = à la fin de ce dossier, rien = à la fin de la racine. L'ordre choisi est gardé. Voir list_entries (folder_id, position).",
     {Arg{"after_id", "integer", {}, {}, {}}, Arg{"before_id", "integer", {}, {}, {}}, Arg{"folder_id", "integer", {}, {}, {}}, Arg{"id", "integer", {}, {}, {}}},
     {"id"}},
    {"sort_entries",
     "Range par ordre alphabétique (dossiers d'abord) le contenu d'un dossier (folder_id) et de ses sous-dossiers, ou toute l'arborescence sans folder_id. Remplace l'ordre choisi à la main.",
     {Arg{"folder_id", "integer", {}, {}, {}}},
     {}},
    {"get_credentials",
     "Identifiants d'une entrée (utilisateur, mot de passe, domaine). Seulement si l'utilisateur l'a autorisé dans Paramètres › Sécurité ; chaque lecture est journalisée.",
     {Arg{"id", "integer", {}, {}, {}}},
     {"id"}},
    {"import_sessions",
     "Importe (ou met à jour) les sessions d'un autre outil. path : fichier ou dossier exporté (vide pour l'emplacement habituel ; PuTTY sous Windows : vide).",
     {Arg{"path", "string", {}, {}, {}}, Arg{"tool", "string", {"beyondtrust", "mremoteng", "mobaxterm", "putty", "remmina", "openssh", "rdp"}, {}, {}}},
     {"tool"}},
};

// Optional parts are left out when the table has none. The button of mouse_click gives
// {"type":"string","enum":["left","right","middle"],"default":"left"}; the id of select_entry
// gives just {"type":"integer"}.
AiJson property(const Arg& a) {
  AiJson p = AiJson::object();
  p["type"] = std::string(a.type);
  // An empty "enum" would say that no value is allowed, so a free argument must go without the
  // key.
  if (a.values.size() > 0) {
    AiJson values = AiJson::array();
    for (std::string_view v : a.values) values.push_back(std::string(v));
    p["enum"] = std::move(values);
  }
  // parse throws on malformed text, so a mistake in a table default shows up when the list is
  // built, at the first "tools/list", and not at compile time.
  if (!a.default_json.empty()) p["default"] = AiJson::parse(a.default_json);
  if (!a.description.empty()) p["description"] = std::string(a.description);
  // The table has no column for the item type, so arrays are taken to hold strings. The tags of
  // create_entry are the one case; an array of another type would need a new field in Arg.
  if (a.type == "array") p["items"] = AiJson{{"type", "string"}};
  return p;
}

}  // namespace

// Strings are copied out of the table, so the caller owns the result and may move or change it
// without touching kTools.
AiJson mcp_tool_list() {
  AiJson list = AiJson::array();
  for (const Tool& t : kTools) {
    // Starts as an object and not as the default null, so that a tool without arguments, such as
    // app_state, still gets "properties": {}. The same holds for "required" below, which becomes
    // [] when nothing is compulsory.
    AiJson properties = AiJson::object();
    for (const Arg& a : t.args) properties[std::string(a.name)] = property(a);
    AiJson required = AiJson::array();
    for (std::string_view r : t.required) required.push_back(std::string(r));
    // For select_entry the input schema comes out as
    // {"type":"object","properties":{"id":{"type":"integer"}},"required":["id"]}. The two parts
    // are moved in, which is fine because both are declared inside the loop and start empty for
    // the next tool.
    list.push_back(AiJson{{"name", std::string(t.name)},
                          {"description", std::string(t.description)},
                          {"inputSchema", AiJson{{"type", "object"},
                                                 {"properties", std::move(properties)},
                                                 {"required", std::move(required)}}}});
  }
  return list;
}

}  // namespace calv
