#include "shell/gui_shell.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "shell/frame_runner.hpp"
#include "shell/gl_textures.hpp"
#include "shell/imgui_input.hpp"
#include "shell/quit_signals.hpp"
#include "shell/server_clock.hpp"
#include "shell/sdl_keys.hpp"
#include "shell/shell_state_file.hpp"

namespace calv {

namespace {

// Xlib's own handler ends the process on any protocol error, and SDL's connection meets
// harmless ones: a window manager or tray host destroys its frame while SDL asks where the
// window lies (BadWindow). SDL loads Xlib itself, so its handler is set through the loaded
// library; an error is then written to standard error and the window goes on.
int ignore_x_error(void*, void* event) {
  struct ErrorEvent {  // Xlib's XErrorEvent
    int type;
    void* display;
    unsigned long resource;
    unsigned long serial;
    unsigned char error_code, request_code, minor_code;
  };
  const auto* e = static_cast<const ErrorEvent*>(event);
  std::fprintf(stderr, "X error %u on request %u (resource 0x%lx), ignored\n", e->error_code, e->request_code,
               e->resource);
  return 0;
}

void keep_x_errors_from_ending_the_process() {
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return;
  using Handler = int (*)(void*, void*);
  if (auto set = reinterpret_cast<Handler (*)(Handler)>(dlsym(xlib, "XSetErrorHandler"))) set(ignore_x_error);
  dlclose(xlib);
}

using Mono = Clock::Mono;

class GlTextureStore final : public TextureStore {
 public:
  ~GlTextureStore() override { clear(); }
  std::uintptr_t load(std::string_view name, const RgbaImage& image) override {
    if (!image.valid()) return 0;
    GLuint id = 0;
    auto it = ids_.find(std::string(name));
    if (it != ids_.end()) {
      id = it->second.id;
      it->second.width = image.width;
      it->second.height = image.height;
    } else {
      glGenTextures(1, &id);
      ids_.emplace(std::string(name), Loaded{id, image.width, image.height});
    }
    GLint last = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
    return id;
  }
  bool update(std::string_view name, int x, int y, const RgbaImage& image) override {
    auto it = ids_.find(std::string(name));
    if (it == ids_.end() || !image.valid() || x < 0 || y < 0 || image.width > it->second.width - x ||
        image.height > it->second.height - y)
      return false;
    GLint last = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
    glBindTexture(GL_TEXTURE_2D, it->second.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
    return true;
  }
  std::uintptr_t find(std::string_view name) const override {
    auto it = ids_.find(std::string(name));
    return it == ids_.end() ? 0 : it->second.id;
  }
  void remove(std::string_view name) override {
    auto it = ids_.find(std::string(name));
    if (it == ids_.end()) return;
    glDeleteTextures(1, &it->second.id);
    ids_.erase(it);
  }
  void clear() {
    for (auto& [name, t] : ids_) glDeleteTextures(1, &t.id);
    ids_.clear();
  }

 private:
  struct Loaded {
    GLuint id = 0;
    int width = 0;
    int height = 0;
  };
  std::map<std::string, Loaded> ids_;
};


// Clipboard through SDL. SDL_GetClipboardText allocates; the last copy is kept until the
// next call, which is how long ImGui needs it.
char* g_clipboard = nullptr;
const char* get_clipboard(void*) {
  if (g_clipboard) SDL_free(g_clipboard);
  g_clipboard = SDL_GetClipboardText();
  return g_clipboard;
}
void set_clipboard(void*, const char* text) { SDL_SetClipboardText(text); }

class Cursors {
 public:
  Cursors() {
    cursors_[ImGuiMouseCursor_Arrow] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    cursors_[ImGuiMouseCursor_TextInput] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
    cursors_[ImGuiMouseCursor_ResizeAll] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL);
    cursors_[ImGuiMouseCursor_ResizeNS] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENS);
    cursors_[ImGuiMouseCursor_ResizeEW] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEWE);
    cursors_[ImGuiMouseCursor_ResizeNESW] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENESW);
    cursors_[ImGuiMouseCursor_ResizeNWSE] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENWSE);
    cursors_[ImGuiMouseCursor_Hand] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    cursors_[ImGuiMouseCursor_NotAllowed] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NO);
  }
  ~Cursors() {
    for (SDL_Cursor* c : cursors_) {
      if (c) SDL_FreeCursor(c);
    }
  }
  void apply(ImGuiMouseCursor want) {
    if (want == last_) return;
    last_ = want;
    if (want == ImGuiMouseCursor_None) {
      SDL_ShowCursor(SDL_DISABLE);
      return;
    }
    SDL_Cursor* c = (want >= 0 && want < ImGuiMouseCursor_COUNT) ? cursors_[want] : nullptr;
    SDL_SetCursor(c ? c : cursors_[ImGuiMouseCursor_Arrow]);
    SDL_ShowCursor(SDL_ENABLE);
  }

 private:
  SDL_Cursor* cursors_[ImGuiMouseCursor_COUNT] = {};
  ImGuiMouseCursor last_ = ImGuiMouseCursor_Arrow;
};

// Reads the back buffer (rows bottom-up in GL) into a top-down RGBA picture.
std::shared_ptr<const RgbaImage> read_back(int width, int height) {
  auto img = std::make_shared<RgbaImage>();
  img->width = width;
  img->height = height;
  img->pixels.resize(static_cast<std::size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, img->pixels.data());
  std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> tmp(row);
  for (int y = 0; y < height / 2; ++y) {
    auto* a = img->pixels.data() + y * row;
    auto* b = img->pixels.data() + (height - 1 - y) * row;
    std::copy(a, a + row, tmp.data());
    std::copy(b, b + row, a);
    std::copy(tmp.data(), tmp.data() + row, b);
  }
  return img;
}

bool geometry_visible(const WindowGeometry& g) {
  int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    // At least a corner's worth of the window must be on a screen to use the position.
    int ix = std::min(g.x + g.width, r.x + r.w) - std::max(g.x, r.x);
    int iy = std::min(g.y + g.height, r.y + r.h) - std::max(g.y, r.y);
    if (ix >= 64 && iy >= 64) return true;
  }
  return false;
}

// Detached windows as SDL windows drawn through the main window's GL context.
class SdlViewports final : public ViewportNative {
 public:
  explicit SdlViewports(const float& display_scale) : display_scale_(display_scale) {}
  std::uintptr_t open(const ViewportSpec& spec) override {
    auto px = [&](float v) { return static_cast<int>(std::lround(v * display_scale_)); };
    SDL_Window* w = SDL_CreateWindow(spec.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     px(spec.inner_size.x), px(spec.inner_size.y),
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w) return 0;
    SDL_SetWindowMinimumSize(w, px(spec.min_inner_size.x), px(spec.min_inner_size.y));
    return reinterpret_cast<std::uintptr_t>(w);
  }
  void set_title(std::uintptr_t handle, const std::string& title) override {
    SDL_SetWindowTitle(window(handle), title.c_str());
  }
  std::pair<Vec2, float> measure(std::uintptr_t handle) override {
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window(handle), &ww, &wh);
    SDL_GL_GetDrawableSize(window(handle), &dw, &dh);
    const float fb = ww > 0 ? static_cast<float>(dw) / static_cast<float>(ww) : 1.0f;
    return {Vec2{ww / display_scale_, wh / display_scale_}, display_scale_ * fb};
  }
  std::optional<std::uint64_t> x11_window(std::uintptr_t handle) override {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window(handle), &info) && info.subsystem == SDL_SYSWM_X11)
      return static_cast<std::uint64_t>(info.info.x11.window);
    return std::nullopt;
  }
  void close(std::uintptr_t handle) override { SDL_DestroyWindow(window(handle)); }
  static SDL_Window* window(std::uintptr_t handle) { return reinterpret_cast<SDL_Window*>(handle); }

 private:
  const float& display_scale_;
};

class Shell {
 public:
  Shell(std::string app_name, const ShellOptions& options)
      : app_name_(std::move(app_name)), options_(options) {}
  ~Shell() { teardown(); }

  Result<void> run(const ShellCreateFn& create);

 private:
  Result<void> open_window();
  void handle(const SDL_Event& e);
  // draw_frame, timed into the frame log when there is one.
  void run_frame();
  void draw_frame();
  void draw_viewports();
  // Whether an event of the SDL window `window_id` is the main window's (0: no window named,
  // as for keys while no window of ours has the keyboard).
  bool for_main_window(Uint32 window_id) const;
  // Where an event of the SDL window `window_id` goes: the main window's input, a session's
  // own window's, or nowhere for a window that is gone.
  void push_event(Uint32 window_id, InputEvent e);
  void save_state();
  double event_time(Uint32 timestamp) const;
  void note_server_event(const SDL_SysWMmsg& msg, double read_at);
  Vec2 to_points(int x, int y) const { return {x / display_scale_, y / display_scale_}; }
  void teardown();

  std::string app_name_;
  ShellOptions options_;
  bool sdl_up_ = false;
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  bool gl_backend_ = false;
  std::shared_ptr<Waker> waker_;
  std::unique_ptr<TextureStore> textures_;
  std::unique_ptr<FrameRunner> runner_;
  std::unique_ptr<SdlViewports> viewport_native_;
  std::unique_ptr<ViewportSet> viewports_;
  std::unique_ptr<ShellClient> client_;
  std::unique_ptr<QuitSignalWatcher> signals_;
  std::unique_ptr<Cursors> cursors_;
  Uint32 wake_event_ = 0;
  float display_scale_ = 1.0f;
  std::optional<std::uint64_t> x11_window_;
  std::optional<std::filesystem::path> state_file_;
  WindowGeometry normal_geometry_;
  bool have_geometry_ = false;
  bool close_pending_ = false;  // a close request for the next frame
  bool input_arrived_ = false;  // an event that needs a frame (input, expose, resize)
  bool running_ = true;
  bool screenshot_pending_ = false;
  // When the X server says the next pointer button event happened (see ServerClock).
  ServerClock server_clock_;
  std::optional<double> next_button_time_;
  Mono next_save_;
  std::FILE* frame_log_ = nullptr;  // see ShellOptions::frame_log
};

double Shell::event_time(Uint32 timestamp) const {
  double now = runner_->time_now();
  Uint32 ticks = SDL_GetTicks();
  double age = ticks >= timestamp ? (ticks - timestamp) / 1000.0 : 0.0;
  return std::max(0.0, now - age);
}

// SDL hands us the raw X event just before the button event it makes of it: keep its server
// stamp for that button event. Buttons 4 to 7 are the wheel, which makes no button event.
void Shell::note_server_event(const SDL_SysWMmsg& msg, double read_at) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (msg.subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = msg.msg.x11.event;
  if (x.type != ButtonPress && x.type != ButtonRelease) return;
  if (x.xbutton.button >= 4 && x.xbutton.button <= 7) return;
  next_button_time_ = server_clock_.to_local(static_cast<std::uint32_t>(x.xbutton.time), read_at);
#else
  (void)msg;
  (void)read_at;
#endif
}

Result<void> Shell::open_window() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_APP_NAME, app_name_.c_str());
  // SDL prefers X11 even when a Wayland session is there; where Wayland was left in the
  // environment on purpose, use it. Only real displays: SDL would otherwise fall back to
  // an invisible off-screen window when there is no display at all.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* display = std::getenv("DISPLAY");
  if (!std::getenv("SDL_VIDEODRIVER")) {
    if (!wayland && !display) return fail("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland ? "wayland,x11" : "x11");
  }
  if (options_.app_id) {
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", options_.app_id->c_str(), 1);
  }
  if (!options_.activate) SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");

  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return fail(fmt::format("cannot open the display: {}", SDL_GetError()));
  }
  sdl_up_ = true;

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

  // State file: geometry and ImGui memory.
  ShellState state;
  if (options_.persist_state) {
    auto dir = options_.state_dir ? options_.state_dir : shell_state_dir(app_name_);
    if (dir) {
      state_file_ = *dir / kShellStateFileName;
      state = load_shell_state(*state_file_);
    }
  }

  int w = static_cast<int>(std::lround(options_.inner_size.x * display_scale_));
  int h = static_cast<int>(std::lround(options_.inner_size.y * display_scale_));
  int min_w = static_cast<int>(std::lround(options_.min_inner_size.x * display_scale_));
  int min_h = static_cast<int>(std::lround(options_.min_inner_size.y * display_scale_));
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  bool maximize = false;
  if (state.geometry) {
    w = std::max(state.geometry->width, min_w);
    h = std::max(state.geometry->height, min_h);
    WindowGeometry g = *state.geometry;
    g.width = w;
    g.height = h;
    if (geometry_visible(g)) {
      x = g.x;
      y = g.y;
    }
    maximize = g.maximized;
  }

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  window_ = SDL_CreateWindow(options_.title.c_str(), x, y, w, h, flags);
  if (!window_) return fail(fmt::format("cannot create the window: {}", SDL_GetError()));
  keep_x_errors_from_ending_the_process();
  // Minimum size and icon go on before the window is mapped, so the window manager sees
  // them from the start.
  SDL_SetWindowMinimumSize(window_, min_w, min_h);
  if (options_.icon && options_.icon->valid()) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(options_.icon->pixels.data()), options_.icon->width,
        options_.icon->height, 32, options_.icon->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (s) {
      SDL_SetWindowIcon(window_, s);
      SDL_FreeSurface(s);
    }
  }
  gl_ = SDL_GL_CreateContext(window_);
  if (!gl_) return fail(fmt::format("cannot create the OpenGL context: {}", SDL_GetError()));
  SDL_GL_MakeCurrent(window_, gl_);
  SDL_GL_SetSwapInterval(1);

  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
    x11_window_ = static_cast<std::uint64_t>(info.info.x11.window);
    // Pointer clicks are timed by the server's stamps (see note_server_event).
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }

  ImFontAtlas* shared_atlas = options_.font_atlas ? options_.font_atlas() : nullptr;
  imgui_ = ImGui::CreateContext(shared_atlas);
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  init_imgui_io(io);
  io.BackendPlatformName = "calvanesse_sdl2";
  io.SetClipboardTextFn = set_clipboard;
  io.GetClipboardTextFn = get_clipboard;
  if (!ImGui_ImplOpenGL3_Init("#version 130")) return fail("cannot start the OpenGL renderer");
  gl_backend_ = true;
  if (!state.gui_memory.empty()) {
    ImGui::LoadIniSettingsFromMemory(state.gui_memory.c_str(), state.gui_memory.size());
  }
  cursors_ = std::make_unique<Cursors>();

  SDL_ShowWindow(window_);
  if (maximize) SDL_MaximizeWindow(window_);
  SDL_GetWindowPosition(window_, &normal_geometry_.x, &normal_geometry_.y);
  SDL_GetWindowSize(window_, &normal_geometry_.width, &normal_geometry_.height);
  have_geometry_ = true;
  return {};
}

bool Shell::for_main_window(Uint32 window_id) const {
  return window_id == 0 || window_id == SDL_GetWindowID(window_);
}

void Shell::push_event(Uint32 window_id, InputEvent e) {
  if (for_main_window(window_id)) {
    runner_->push(std::move(e));
    return;
  }
  // A session's own window, or one already closed whose events were still queued: those
  // are dropped, never given to the main window (its coordinates are another window's).
  if (SDL_Window* w = SDL_GetWindowFromID(window_id))
    (void)viewports_->push(reinterpret_cast<std::uintptr_t>(w), std::move(e));
}

void Shell::handle(const SDL_Event& e) {
  // A server stamp belongs to the event right after its raw X event, never to a later one.
  const std::optional<double> button_time = std::exchange(next_button_time_, std::nullopt);
  if (e.type == wake_event_) {
    waker_->acknowledge();
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      close_pending_ = true;
      break;
    case SDL_SYSWMEVENT:
      if (e.syswm.msg) note_server_event(*e.syswm.msg, event_time(e.syswm.timestamp));
      break;
    case SDL_WINDOWEVENT:
      if (!for_main_window(e.window.windowID)) {
        // A session's own window: its close button and its focus reach its own input, and
        // whatever happened to it (shown, exposed, resized) is drawn by the next frame. A close
        // for a window already gone is dropped: it must never close the main one.
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: push_event(e.window.windowID, ev::CloseRequested{}); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: push_event(e.window.windowID, ev::Focus{true}); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: push_event(e.window.windowID, ev::Focus{false}); break;
          case SDL_WINDOWEVENT_LEAVE: push_event(e.window.windowID, ev::PointerGone{}); break;
          default: break;
        }
        input_arrived_ = true;
        break;
      }
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          close_pending_ = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          runner_->push(ev::Focus{true});
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          runner_->push(ev::Focus{false});
          break;
        case SDL_WINDOWEVENT_LEAVE:
          runner_->push(ev::PointerGone{});
          break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          Uint32 f = SDL_GetWindowFlags(window_);
          if (!(f & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP |
                     SDL_WINDOW_MINIMIZED))) {
            SDL_GetWindowPosition(window_, &normal_geometry_.x, &normal_geometry_.y);
            SDL_GetWindowSize(window_, &normal_geometry_.width, &normal_geometry_.height);
          }
          break;
        }
        default:
          break;
      }
      input_arrived_ = true;
      break;
    case SDL_MOUSEMOTION:
      push_event(e.motion.windowID, ev::PointerMoved{to_points(e.motion.x, e.motion.y)});
      input_arrived_ = true;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      PointerButton b;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: b = PointerButton::Primary; break;
        case SDL_BUTTON_RIGHT: b = PointerButton::Secondary; break;
        case SDL_BUTTON_MIDDLE: b = PointerButton::Middle; break;
        case SDL_BUTTON_X1: b = PointerButton::Extra1; break;
        case SDL_BUTTON_X2: b = PointerButton::Extra2; break;
        default: return;
      }
      ev::PointerButtonEvent pe;
      pe.button = b;
      pe.pressed = e.type == SDL_MOUSEBUTTONDOWN;
      pe.pos = to_points(e.button.x, e.button.y);
      pe.time = button_time.value_or(event_time(e.button.timestamp));
      pe.mods = mods_from_sdl(static_cast<Uint16>(SDL_GetModState()));
      push_event(e.button.windowID, pe);
      input_arrived_ = true;
      break;
    }
    case SDL_MOUSEWHEEL: {
      float dx = e.wheel.preciseX, dy = e.wheel.preciseY;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        dx = -dx;
        dy = -dy;
      }
      push_event(e.wheel.windowID, ev::Wheel{{dx, dy}, mods_from_sdl(static_cast<Uint16>(SDL_GetModState()))});
      input_arrived_ = true;
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      ev::KeyEvent k;
      k.key = key_from_sdl(e.key.keysym.sym);
      k.pressed = e.type == SDL_KEYDOWN;
      k.repeat = e.key.repeat != 0;
      k.mods = mods_from_sdl(e.key.keysym.mod);
      push_event(e.key.windowID, k);
      input_arrived_ = true;
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
      runner_->push(ev::Touch{static_cast<std::int64_t>(e.tfinger.fingerId), e.type == SDL_FINGERDOWN});
      input_arrived_ = true;
      break;
    case SDL_TEXTINPUT:
      push_event(e.text.windowID, ev::Text{e.text.text});
      input_arrived_ = true;
      break;
    default:
      // Anything else SDL tells about the window (expose, display changes) redraws.
      input_arrived_ = true;
      break;
  }
}

namespace {

std::int64_t monotonic_us() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

}  // namespace

void Shell::run_frame() {
  const std::int64_t started = frame_log_ ? monotonic_us() : 0;
  draw_frame();
  if (frame_log_) {
    std::fprintf(frame_log_, "%lld %lld\n", static_cast<long long>(started),
                 static_cast<long long>(monotonic_us() - started));
    std::fflush(frame_log_);
  }
}

void Shell::draw_frame() {
  if (close_pending_) {
    runner_->push(ev::CloseRequested{});
    close_pending_ = false;
  }
  int ww = 0, wh = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  SDL_GL_GetDrawableSize(window_, &dw, &dh);
  // Pixels per point: the display scale times what the system's HiDPI mode adds.
  float fb = ww > 0 ? static_cast<float>(dw) / static_cast<float>(ww) : 1.0f;
  float ppp = display_scale_ * fb;
  Vec2 size{ww / display_scale_, wh / display_scale_};

  ImGuiIO& io = ImGui::GetIO();
  if (!io.Fonts->IsBuilt()) {
    // Fonts were changed by the client: the GL copy of the atlas must follow.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  ImGui_ImplOpenGL3_NewFrame();
  FrameOutcome out = runner_->run(size, ppp);
  // ImGui draws a window that input opened (a popup, a menu) only from the frame after, and
  // settles hover and layout there too: a frame that took input is followed by one without,
  // so what the person sees is what the next click meets.
  if (!runner_->last_input().events.empty()) waker_->request_repaint();

  // A minimised or hidden window has nothing to read back: the request waits until the
  // window is drawn again.
  if (out.wants_screenshot) screenshot_pending_ = true;
  Uint32 flags = SDL_GetWindowFlags(window_);
  bool drawable = !(flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));
  if (drawable) {
    SDL_GL_MakeCurrent(window_, gl_);
    glViewport(0, 0, dw, dh);
    auto c = client_->clear_color();
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (screenshot_pending_) {
      // Read before the swap: after it the back buffer's content is undefined.
      runner_->push(ev::Screenshot{read_back(dw, dh)});
      waker_->request_repaint();
      screenshot_pending_ = false;
    }
    SDL_GL_SwapWindow(window_);
  }
  draw_viewports();
  cursors_->apply(ImGui::GetMouseCursor());

  for (const auto& cmd : out.commands) {
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, vc::Close>) {
            close_pending_ = true;
            waker_->request_repaint();
          } else if constexpr (std::is_same_v<T, vc::Minimize>) {
            SDL_MinimizeWindow(window_);
          } else if constexpr (std::is_same_v<T, vc::Fullscreen>) {
            SDL_SetWindowFullscreen(window_, c.on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
          } else if constexpr (std::is_same_v<T, vc::Focus>) {
            SDL_RestoreWindow(window_);
            SDL_RaiseWindow(window_);
          }
        },
        cmd);
  }
  if (out.close_requested && !out.close_cancelled) running_ = false;
}

// Each detached window's draw data, made in its own context, goes through the main
// context's renderer (the one GL context, its programs and font texture) into its window.
void Shell::draw_viewports() {
  const std::vector<ViewportSet::Shown> shown = viewports_->shown();
  if (shown.empty()) return;
  for (const ViewportSet::Shown& v : shown) {
    SDL_Window* w = SdlViewports::window(v.handle);
    if (SDL_GetWindowFlags(w) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) continue;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(w, &dw, &dh);
    SDL_GL_MakeCurrent(w, gl_);
    glViewport(0, 0, dw, dh);
    auto c = client_->clear_color();
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(v.draw_data);
    SDL_GL_SwapWindow(w);
  }
  SDL_GL_MakeCurrent(window_, gl_);
}

void Shell::save_state() {
  if (!state_file_) return;
  ShellState st;
  if (have_geometry_) {
    st.geometry = normal_geometry_;
    st.geometry->maximized = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
  }
  if (client_ && client_->persist_gui_memory()) {
    std::size_t n = 0;
    const char* ini = ImGui::SaveIniSettingsToMemory(&n);
    st.gui_memory.assign(ini, n);
  }
  // The memory of window positions is a convenience: a failed write is not worth a word.
  (void)save_shell_state(*state_file_, st);
}

Result<void> Shell::run(const ShellCreateFn& create) {
  if (auto r = open_window(); !r) return r;
  // Append, close-on-exec; a log that cannot be opened leaves the frames untimed.
  if (options_.frame_log) frame_log_ = std::fopen(options_.frame_log->c_str(), "ae");

  waker_ = std::make_shared<Waker>(system_clock());
  textures_ = make_gl_texture_store();
  runner_ = std::make_unique<FrameRunner>(system_clock(), *waker_, *textures_, false);
  runner_->set_x11_window(x11_window_);
  viewport_native_ = std::make_unique<SdlViewports>(display_scale_);
  viewports_ = std::make_unique<ViewportSet>(*viewport_native_, *waker_, *textures_, false,
                                             [runner = runner_.get()] { return runner->time_now(); });
  runner_->set_viewports(viewports_.get());
  wake_event_ = SDL_RegisterEvents(1);
  if (wake_event_ == static_cast<Uint32>(-1)) return fail("cannot register the wake-up event");
  Uint32 type = wake_event_;
  waker_->install([type] {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
  });
  signals_ = std::make_unique<QuitSignalWatcher>([type] {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
  });

  ShellCreateContext cc{waker_, textures_.get(), x11_window_, false};
  client_ = create(cc);
  if (!client_) return fail("the application could not be created");
  runner_->set_client(client_.get());

  auto interval = client_->auto_save_interval();
  next_save_ = system_clock().now_mono() + interval;
  bool first = true;
  while (running_) {
    Mono now = system_clock().now_mono();
    int timeout = -1;
    if (first || input_arrived_ || close_pending_ || runner_->frame_needed(now)) {
      timeout = 0;
    } else {
      std::optional<Mono> until = waker_->deadline();
      if (!until || next_save_ < *until) until = next_save_;
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
      timeout = static_cast<int>(std::clamp<long long>(ms, 0, 24 * 3600 * 1000));
    }
    SDL_Event e;
    if (timeout != 0 ? SDL_WaitEventTimeout(&e, timeout) : SDL_PollEvent(&e)) {
      handle(e);
      while (SDL_PollEvent(&e)) handle(e);
    }
    if (signals_->triggered()) break;

    now = system_clock().now_mono();
    if (now >= next_save_) {
      client_->save();
      save_state();
      next_save_ = now + interval;
    }
    if (first || input_arrived_ || close_pending_ || runner_->frame_needed(now)) {
      first = false;
      input_arrived_ = false;
      run_frame();
    }
  }

  client_->on_exit();
  save_state();
  return {};
}

void Shell::teardown() {
  if (frame_log_) std::fclose(frame_log_);
  frame_log_ = nullptr;
  if (waker_) waker_->install({});
  signals_.reset();
  if (imgui_) ImGui::SetCurrentContext(imgui_);
  client_.reset();
  // The detached windows' contexts share the main context's fonts: they go first.
  if (viewports_) viewports_->close_all();
  viewports_.reset();
  viewport_native_.reset();
  if (imgui_) ImGui::SetCurrentContext(imgui_);
  runner_.reset();
  if (gl_) SDL_GL_MakeCurrent(window_, gl_);
  textures_.reset();
  if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
  gl_backend_ = false;
  if (imgui_) ImGui::DestroyContext(imgui_);
  imgui_ = nullptr;
  cursors_.reset();
  if (g_clipboard) {
    SDL_free(g_clipboard);
    g_clipboard = nullptr;
  }
  if (gl_) SDL_GL_DeleteContext(gl_);
  gl_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  if (sdl_up_) SDL_Quit();
  sdl_up_ = false;
}

}  // namespace

Result<void> run_shell(const std::string& app_name, const ShellOptions& options,
                       const ShellCreateFn& create) {
  Shell shell(app_name, options);
  return shell.run(create);
}

std::unique_ptr<TextureStore> make_gl_texture_store() { return std::make_unique<GlTextureStore>(); }

}  // namespace calv
