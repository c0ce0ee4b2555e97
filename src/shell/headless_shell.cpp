/*
 * Drives the same frame runner as the real window, but with a clock, texture ids and extra windows
 * that live only in memory. The constructor builds from the ImGui context up to the client, and
 * the destructor tears down in roughly the reverse order. In between, step() moves time on, queues
 * events, runs one frame and then acts on the commands that come back. A close passes through two
 * frames, so the client can still cancel it. Once exited_ is set, step() and quit() do nothing,
 * and on_exit is not called again.
 */
#include "shell/headless_shell.hpp"

#include <imgui.h>

#include <algorithm>
#include <map>

namespace calv {

namespace {

// Textures that exist only as ids: enough for ImGui::Image calls to be recorded.
class FakeTextureStore final : public TextureStore {
 public:
  std::uintptr_t load(std::string_view name, const RgbaImage& image) override {
    if (!image.valid()) return 0;
    auto it = ids_.find(std::string(name));
    // A known name keeps its id and only its image is replaced, so ids already handed out stay
    // good. A new number is drawn only for a new name and is not reused after a remove.
    if (it == ids_.end()) it = ids_.emplace(std::string(name), Loaded{next_++, {}}).first;
    it->second.image = image;
    return it->second.id;
  }
  bool update(std::string_view name, int x, int y, const RgbaImage& image) override {
    auto it = ids_.find(std::string(name));
    if (it == ids_.end() || !image.valid()) return false;
    RgbaImage& to = it->second.image;
    // Compares with the room left rather than adding, so large values cannot overflow: at x = 60
    // in a texture 64 wide, 4 pixels remain and an image 8 wide is refused.
    if (x < 0 || y < 0 || image.width > to.width - x || image.height > to.height - y) return false;
    // Rows are copied one by one because the two images differ in width. With a target 10 wide and
    // x = 3, y = 2, the first row lands at byte (2 * 10 + 3) * 4 = 92.
    for (int row = 0; row < image.height; ++row)
      std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(row) * image.width * 4, image.width * 4,
                  to.pixels.begin() + (static_cast<std::ptrdiff_t>(y + row) * to.width + x) * 4);
    return true;
  }
  std::uintptr_t find(std::string_view name) const override {
    auto it = ids_.find(std::string(name));
    return it == ids_.end() ? 0 : it->second.id;
  }
  const RgbaImage* pixels(std::string_view name) const override {
    auto it = ids_.find(std::string(name));
    // The pointer stays good until this name is removed; loading other textures does not move map
    // entries.
    return it == ids_.end() ? nullptr : &it->second.image;
  }
  void remove(std::string_view name) override { ids_.erase(std::string(name)); }

 private:
  // The headless textures keep their pixels, so tests see what was uploaded.
  struct Loaded {
    std::uintptr_t id = 0;
    RgbaImage image;
  };
  std::map<std::string, Loaded> ids_;
  std::uintptr_t next_ = 100;
};

// Windows that exist only as their sizes: the asked size, drawn at the main window's scale.
class HeadlessViewports final : public ViewportNative {
 public:
  explicit HeadlessViewports(float pixels_per_point) : ppp_(pixels_per_point) {}
  std::uintptr_t open(const ViewportSpec& spec) override {
    sizes_[next_] = spec.inner_size;
    return next_++;
  }
  void set_title(std::uintptr_t, const std::string&) override {}
  std::pair<Vec2, float> measure(std::uintptr_t handle) override { return {sizes_[handle], ppp_}; }
  std::optional<std::uint64_t> x11_window(std::uintptr_t) override { return std::nullopt; }
  void close(std::uintptr_t handle) override { sizes_.erase(handle); }

 private:
  float ppp_;
  std::map<std::uintptr_t, Vec2> sizes_;
  std::uintptr_t next_ = 1;
};

}  // namespace

// The waker is built from clock_, which must therefore stay declared before it.
HeadlessShell::HeadlessShell(HeadlessOptions options, const ShellCreateFn& create)
    : options_(options),
      waker_(std::make_shared<Waker>(clock_)),
      textures_(std::make_unique<FakeTextureStore>()) {
  ctx_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx_);
  init_imgui_io(ImGui::GetIO());
  // As the window's OpenGL renderer: draw lists may hold more than 65,536 vertices.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  // Wakes are only counted: the test decides when frames run.
  waker_->install([] {}, std::thread::id());
  runner_ = std::make_unique<FrameRunner>(clock_, *waker_, *textures_, true);
  viewport_native_ = std::make_unique<HeadlessViewports>(options_.pixels_per_point);
  // The windows read their time from the runner, so the runner must be made first.
  viewports_ = std::make_unique<ViewportSet>(*viewport_native_, *waker_, *textures_, true,
                                             [runner = runner_.get()] { return runner->time_now(); });
  runner_->set_viewports(viewports_.get());
  // The client comes last: its creation may already use the current context, the waker and the
  // textures.
  ShellCreateContext cc{waker_, textures_.get(), std::nullopt, true};
  client_ = create(cc);
  runner_->set_client(client_.get());
}

HeadlessShell::~HeadlessShell() {
  // Another shell may have made its own context current since the last step, and on_exit and the
  // client's destructor must run with this one.
  make_current();
  if (!exited_ && client_) client_->on_exit();
  client_.reset();
  // The windows' contexts share the main context's fonts: they go first.
  viewports_->close_all();
  make_current();
  waker_->install({});
  ImGui::DestroyContext(ctx_);
}

void HeadlessShell::make_current() { ImGui::SetCurrentContext(ctx_); }

TextureStore& HeadlessShell::textures() { return *textures_; }

void HeadlessShell::supply_screenshot(RgbaImage image) {
  // An image supplied without a request is still delivered; the count just stays at zero.
  if (screenshots_wanted_ > 0) --screenshots_wanted_;
  runner_->push(ev::Screenshot{std::make_shared<const RgbaImage>(std::move(image))});
}

bool HeadlessShell::to_viewport(std::uint64_t id, std::vector<InputEvent> events) {
  for (auto& e : events)
    if (!viewports_->push_to(id, std::move(e))) return false;
  return true;
}

bool HeadlessShell::frame_due() const {
  return runner_->frame_needed(clock_.now_mono());
}

void HeadlessShell::step(std::vector<InputEvent> events) {
  if (exited_) return;
  make_current();
  clock_.advance(options_.frame_interval);
  // Taking the frame is what the real loop does on the wake-up event.
  waker_->acknowledge();
  // A Close command from the previous frame comes back as a close request, ahead of this step's
  // own events. The flag is cleared before the frame runs, so a new Close in it counts again.
  if (close_next_) {
    static const InputEvent close_request{std::in_place_type<ev::CloseRequested>};
    runner_->push(close_request);
    close_next_ = false;
  }
  for (auto& e : events) runner_->push(std::move(e));
  ImGuiIO& io = ImGui::GetIO();
  // ImGui refuses to start a frame with an unbuilt atlas. Fetching the pixels builds it, and id 1
  // stays clear of the texture ids, which start at 100.
  if (!io.Fonts->IsBuilt()) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
  }
  FrameOutcome out = runner_->run(options_.size, options_.pixels_per_point);
  ++frames_;
  for (auto& c : out.commands) {
    if (std::holds_alternative<vc::Close>(c)) {
      close_next_ = true;
      // Makes the next frame due, so settle() goes on to deliver the close request.
      waker_->request_repaint();
    }
    if (std::holds_alternative<vc::Screenshot>(c)) ++screenshots_wanted_;
    commands_.push_back(std::move(c));
  }
  if (out.close_requested && !out.close_cancelled) {
    client_->on_exit();
    exited_ = true;
  }
}

void HeadlessShell::settle(int max) {
  // Looks one interval ahead because step() advances the clock before its frame: with 16 ms steps,
  // a repaint due in 10 ms is run here although frame_due() still says no.
  for (int i = 0; i < max && !exited_ && runner_->frame_needed(clock_.now_mono() + options_.frame_interval); ++i) {
    step();
  }
}

void HeadlessShell::quit() {
  if (exited_) return;
  make_current();
  client_->on_exit();
  exited_ = true;
}

}  // namespace calv
