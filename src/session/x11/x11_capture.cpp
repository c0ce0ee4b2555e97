// A window's picture. The server writes it into memory we share with it (MIT-SHM), which
// spares the copy of several megabytes through the socket at each picture of a video; a
// server without the extension, or one that cannot reach our memory (a remote display),
// answers the core GetImage request instead.
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>

#include "session/x11/x11_internal.hpp"
#include "session/x11/x11_match.hpp"

namespace calv {

namespace {

// Only true-colour pictures of at least 24 bits are read; 16-bit visuals give nothing.
constexpr std::uint8_t kMinDepth = 24;

std::size_t page_rounded(std::size_t bytes) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t p = page > 0 ? static_cast<std::size_t>(page) : 4096;
  return (bytes + p - 1) / p * p;
}

}  // namespace

X11Display::Shm::~Shm() {
  if (addr) ::munmap(addr, size);
}

bool X11Display::shm_segment(std::size_t bytes) {
  Shm& s = *shm_;
  if (!s.checked) {
    s.checked = true;
    // Descriptor passing (attach_fd) came with version 1.2 of the extension.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_shm_id);
    if (!ext || !ext->present) return false;
    XReply<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr));
    s.usable = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2));
  }
  if (!s.usable) return false;
  if (s.addr && s.size >= bytes) return true;

  // A larger segment: the server maps the memory through the descriptor we pass it.
  const std::size_t size = page_rounded(bytes);
  const int fd = ::memfd_create("calvanesse-capture", MFD_CLOEXEC);
  if (fd < 0) {
    s.usable = false;
    return false;
  }
  void* addr = ::ftruncate(fd, static_cast<off_t>(size)) == 0
                   ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                   : MAP_FAILED;
  if (addr == MAP_FAILED) {
    ::close(fd);
    s.usable = false;
    return false;
  }
  const xcb_shm_seg_t seg = xcb_generate_id(conn_);
  // XCB closes the descriptor once the request is sent.
  XReply<xcb_generic_error_t> error(xcb_request_check(conn_, xcb_shm_attach_fd_checked(conn_, seg, fd, 0)));
  if (error) {
    ::munmap(addr, size);
    s.usable = false;
    return false;
  }
  if (s.addr) {
    xcb_shm_detach(conn_, s.seg);
    ::munmap(s.addr, s.size);
  }
  s.seg = seg;
  s.addr = static_cast<std::uint8_t*>(addr);
  s.size = size;
  return true;
}

std::optional<RgbaImage> X11Display::capture_window(XWindow window, std::optional<XArea> area,
                                                    std::vector<std::uint8_t> storage) {
  if (!conn_) return std::nullopt;
  // Both questions before either answer: one round trip.
  const auto attributes_cookie = xcb_get_window_attributes(conn_, window);
  const auto geometry_cookie = xcb_get_geometry(conn_, window);
  XReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(conn_, attributes_cookie, nullptr));
  XReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(conn_, geometry_cookie, nullptr));
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry) return std::nullopt;

  XArea a = area.value_or(XArea{0, 0, geometry->width, geometry->height});
  a.x1 = std::min<std::uint32_t>(a.x1, geometry->width);
  a.y1 = std::min<std::uint32_t>(a.y1, geometry->height);
  if (a.x0 >= a.x1 || a.y0 >= a.y1) return std::nullopt;
  const auto x = static_cast<std::int16_t>(a.x0), y = static_cast<std::int16_t>(a.y0);
  const auto w = static_cast<std::uint16_t>(a.x1 - a.x0), h = static_cast<std::uint16_t>(a.y1 - a.y0);
  const std::size_t bytes = std::size_t{w} * h * 4;

  {
    std::lock_guard lock(shm_->mutex);
    if (shm_segment(bytes)) {
      xcb_generic_error_t* raw_error = nullptr;
      XReply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
          conn_, xcb_shm_get_image(conn_, window, x, y, w, h, 0xFFFFFFFFu, XCB_IMAGE_FORMAT_Z_PIXMAP, shm_->seg, 0),
          &raw_error));
      XReply<xcb_generic_error_t> error(raw_error);
      if (r) {
        if (r->depth < kMinDepth) return std::nullopt;
        return bgrx_to_rgba(shm_->addr, std::min<std::size_t>(r->size, shm_->size), w, h, std::move(storage));
      }
      // The window went away or left the screen: the core request would fail the same way.
      // Any other refusal concerns the shared memory, which is then left alone for good.
      constexpr std::uint8_t kBadValue = 2, kBadWindow = 3, kBadMatch = 8, kBadDrawable = 9;
      if (!error) return std::nullopt;
      const std::uint8_t code = error->error_code;
      if (code == kBadValue || code == kBadWindow || code == kBadMatch || code == kBadDrawable) return std::nullopt;
      shm_->usable = false;
    }
  }

  XReply<xcb_get_image_reply_t> r(xcb_get_image_reply(
      conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, w, h, 0xFFFFFFFFu), nullptr));
  if (!r || r->depth < kMinDepth) return std::nullopt;
  return bgrx_to_rgba(xcb_get_image_data(r.get()), static_cast<std::size_t>(xcb_get_image_data_length(r.get())), w,
                      h, std::move(storage));
}

}  // namespace calv
