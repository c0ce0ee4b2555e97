/*
 * Encodes a picture to PNG in memory through stb's write callback, then puts the bytes on disk
 * with plain POSIX calls, whose errno gives the text of the error.
 */
#include "shell/rgba_image.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <stb_image_write.h>

#include "base/os_error.hpp"

namespace calv {

namespace {

// stb may hand over the file in several pieces, so each is added at the end.
void append_bytes(void* ctx, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(ctx);
  auto* p = static_cast<unsigned char*>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

Result<std::vector<unsigned char>> encode_png(const RgbaImage& image) {
  if (!image.valid()) return fail("image vide ou incohérente");
  std::vector<unsigned char> png;
  if (!stbi_write_png_to_func(append_bytes, &png, image.width, image.height, 4,
                              image.pixels.data(), image.width * 4)) {
    return fail("encodage PNG impossible");
  }
  return png;
}

Result<void> save_png(const RgbaImage& image, const std::string& path) {
  // Encoded in memory first so that a failed write reports the system's reason.
  auto encoded = encode_png(image);
  if (!encoded) return std::unexpected(encoded.error());
  const std::vector<unsigned char>& png = *encoded;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(fmt::format("{} : {}", path, os_error_text(errno)));
  std::size_t done = 0;
  // A write may take only part of the data: if 4096 of 10000 bytes go out, the next turn starts at
  // 4096 with 5904 left.
  while (done < png.size()) {
    ssize_t n = ::write(fd, png.data() + done, png.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may change errno.
      int err = errno;
      ::close(fd);
      return fail(fmt::format("{} : {}", path, os_error_text(err)));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only here.
  if (::close(fd) != 0) return fail(fmt::format("{} : {}", path, os_error_text(errno)));
  return {};
}

}  // namespace calv
