// Frame-buffer updates from scripted bytes: each decoder's edge cases, clipping, DesktopSize,
// the texts that end the session, and the stream staying in step, with every update also cut
// at every byte boundary.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rfb_script.hpp"
#include "session/vnc/rfb_client_messages.hpp"
#include "session/vnc/rfb_update.hpp"

using namespace calv;
using calv::test::Bytes;
using calv::test::Picture;

namespace {

constexpr std::int32_t kRaw = 0, kCopy = 1, kHextile = 5, kSize = -223;
// Sentinel put after each update that should succeed; reading it back shows that the decoder took
// exactly the update's bytes.
constexpr char kNext = '\x42';

// A frame of w x h where pixel (x, y) is 0xRRGGBB = (x, y, 0x80), as the worker holds it.
WorkerFrame start_frame(unsigned w, unsigned h) {
  WorkerFrame f;
  f.reset(w, h);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      std::uint8_t* p = f.at(x, y);
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 0x80;
      p[3] = 255;
    }
  // Cleared so that a change found after decoding can come only from the update.
  f.dirty = false;
  return f;
}

// The expected counterpart of start_frame: run_case applies a case's changes to this picture and
// compares it with the decoded frame.
Picture start_picture(unsigned w, unsigned h) {
  Picture p(w, h);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) p.at(x, y) = (x << 16) | (y << 8) | 0x80;
  return p;
}

struct Case {
  const char* what;
  unsigned w, h;                   // frame before the update
  std::string update;              // after the type and padding bytes
  std::function<void(Picture&)> expect;  // changes to the starting picture (none: unchanged)
  // Empty means that the update must leave the frame unmarked.
  std::optional<VncRect> dirty = {};
  bool resized = false;
  // When set, run_case compares this text alone and does not look at the frame.
  std::string error = {};
};

// x1 and y1 are exclusive, and the area is cut to the picture.
void fill(Picture& p, unsigned x0, unsigned y0, unsigned x1, unsigned y1, std::uint32_t c) {
  for (unsigned y = y0; y < y1 && y < p.height; ++y)
    for (unsigned x = x0; x < x1 && x < p.width; ++x) p.at(x, y) = c;
}

std::vector<Case> cases() {
  std::vector<Case> c;
  {
    // Raw at x = width - 2, w = 10: two pixels stored per row, every byte read.
    Bytes b;
    // The pixel's column goes in the top digit and its row in the lowest, so a decoder that did
    // not skip the 8 cut pixels would store 0x200000 at (6, 2) instead of 0x000001.
    b.u16(1).rect(6, 1, 10, 2, kRaw);
    for (unsigned j = 0; j < 2; ++j)
      for (unsigned i = 0; i < 10; ++i) b.pixel(0x100000 * i + j);
    // VncRect holds edges, not sizes, with the right and bottom ones exclusive: columns 6 to 7 and
    // rows 1 to 2.
    c.push_back({"raw cut at the right edge", 8, 4, b, [](Picture& p) {
                   for (unsigned j = 0; j < 2; ++j)
                     for (unsigned i = 0; i < 2; ++i) p.at(6 + i, 1 + j) = 0x100000 * i + j;
                 }, VncRect{6, 1, 8, 3}});
  }
  {
    Bytes b;
    // Rows 2 and 3 fit in the frame; the other three rows, 6 of the 10 pixels, must still be
    // consumed.
    b.u16(1).rect(1, 2, 2, 5, kRaw);
    for (unsigned i = 0; i < 10; ++i) b.pixel(0xABCDEF);
    c.push_back({"raw rows below the frame read and dropped", 4, 4, b, [](Picture& p) { fill(p, 1, 2, 3, 4, 0xABCDEF); },
                 VncRect{1, 2, 3, 4}});
  }
  {
    Bytes b;
    // The first rectangle starts beyond the width and the second beyond the height. Their pixels
    // are in the stream all the same and have to be read past.
    b.u16(2).rect(9, 0, 3, 2, kRaw);
    for (unsigned i = 0; i < 6; ++i) b.pixel(0x010203);
    b.rect(0, 9, 1, 1, kRaw).pixel(0x040506);
    c.push_back({"raw wholly outside skipped", 8, 4, b, nullptr, std::nullopt});
  }
  c.push_back({"no rectangle", 4, 4, Bytes().u16(0), nullptr, std::nullopt});
  // The rectangle is counted but has no pixel bytes, and it must not mark a change.
  c.push_back({"raw of zero width", 4, 4, Bytes().u16(1).rect(1, 1, 0, 3, kRaw), nullptr, std::nullopt});
  // CopyRect.
  c.push_back({"copyrect scrolling up one row reads a snapshot", 6, 5, Bytes().u16(1).rect(0, 0, 6, 4, kCopy).u16(0).u16(1),
               [](Picture& p) {
                 Picture before = p;
                 for (unsigned y = 0; y < 4; ++y)
                   for (unsigned x = 0; x < 6; ++x) p.at(x, y) = before.at(x, y + 1);
               }, VncRect{0, 0, 6, 4}});
  // Copying from top to bottom in place would overwrite row 1 with row 0 before reading it, and
  // row 0 would then spread to all the rows below.
  c.push_back({"copyrect scrolling down one row reads a snapshot", 6, 5, Bytes().u16(1).rect(1, 1, 4, 4, kCopy).u16(1).u16(0),
               [](Picture& p) {
                 Picture before = p;
                 for (unsigned y = 1; y < 5; ++y)
                   for (unsigned x = 1; x < 5; ++x) p.at(x, y) = before.at(x, y - 1);
               }, VncRect{1, 1, 5, 5}});
  // Only 2 x 2 pixels lie inside the frame. The announced size must not decide how much is copied
  // or allocated; run_case checks the copy buffer's capacity too.
  c.push_back({"copyrect of 65535 x 65535 clipped to the frame", 4, 3,
               Bytes().u16(1).rect(2, 1, 65535, 65535, kCopy).u16(0).u16(0),
               [](Picture& p) {
                 Picture before = p;
                 for (unsigned y = 1; y < 3; ++y)
                   for (unsigned x = 2; x < 4; ++x) p.at(x, y) = before.at(x - 2, y - 1);
               }, VncRect{2, 1, 4, 3}});
  // The frame has 12 pixels and the source starts at 2 × 4 + 2 = 10, so pixels 10 and 11 exist and
  // the third, 12, does not. The second row would start at source row 3 and is held to the last
  // one, row 2.
  c.push_back({"copyrect source past the edges runs on, then zero", 4, 3, Bytes().u16(1).rect(0, 0, 3, 2, kCopy).u16(2).u16(2),
               [](Picture& p) {
                 // Row 0 and row 1 both read the last row (y 2) from column 2 on: pixels (2,2),
                 // (3,2), then past the end of the frame.
                 Picture before = p;
                 for (unsigned y = 0; y < 2; ++y) {
                   p.at(0, y) = before.at(2, 2);
                   p.at(1, y) = before.at(3, 2);
                   p.at(2, y) = 0xFF000000;  // zero bytes, alpha 0 (marker)
                 }
               }, VncRect{0, 0, 3, 2}});
  // The column is held to the width, 4, so reading starts at pixel 0 × 4 + 4 = 4, which is (0, 1).
  // Without that limit, column 60000 would be past the end and give zeros.
  c.push_back({"copyrect source column past the width runs into the next row", 4, 3,
               Bytes().u16(1).rect(0, 2, 2, 1, kCopy).u16(60000).u16(0),
               [](Picture& p) {
                 Picture before = p;
                 p.at(0, 2) = before.at(0, 1);
                 p.at(1, 2) = before.at(1, 1);
               }, VncRect{0, 2, 2, 3}});
  // Column 4 is the first one outside. The four source bytes must be consumed even so, or the next
  // read would take them for something else.
  c.push_back({"copyrect wholly outside: source read, nothing changed", 4, 3, Bytes().u16(1).rect(4, 0, 2, 2, kCopy).u16(0).u16(0),
               nullptr, std::nullopt});
  // Hextile.
  {
    Bytes b;
    // Tiles are 16 x 16, cut at the rectangle's right and bottom edges: here 16 x 4, then 4 x 4.
    // In a tile's first byte, 1 means raw, 2 a background, 4 a foreground, 8 subrectangles and 16
    // a colour for each of them.
    b.u16(1).rect(0, 0, 20, 4, kHextile);
    b.u8(0);                           // first tile: black background
    b.u8(2).pixel(0x112233);           // second tile (4 wide): background given
    c.push_back({"hextile plain tile starts black", 24, 4, b, [](Picture& p) {
                   fill(p, 0, 0, 16, 4, 0x000000);
                   fill(p, 16, 0, 20, 4, 0x112233);
                 }, VncRect{0, 0, 20, 4}});
  }
  {
    Bytes b;
    b.u16(1).rect(0, 0, 32, 16, kHextile);
    b.u8(2).pixel(0x445566);
    b.u8(0);  // keeps the previous tile's background
    c.push_back({"hextile background carries over", 32, 16, b, [](Picture& p) { fill(p, 0, 0, 32, 16, 0x445566); },
                 VncRect{0, 0, 32, 16}});
  }
  {
    Bytes b;
    b.u16(1).rect(0, 0, 16, 16, kHextile);
    // 0x21 is the position, x 2 and y 1; 0x10 is the size less one in each direction, so 2 wide
    // and 1 high. The yellow therefore covers columns 2 to 3 of row 1.
    b.u8(2 | 4 | 8).pixel(0x000010).pixel(0xFFFF00).u8(1).bytes({0x21, 0x10});
    c.push_back({"hextile subrectangle 0x21 0x10", 16, 16, b, [](Picture& p) {
                   fill(p, 0, 0, 16, 16, 0x000010);
                   fill(p, 2, 1, 4, 2, 0xFFFF00);
                 }, VncRect{0, 0, 16, 16}});
  }
  {
    Bytes b;
    // Four tiles, left to right and then down: 16 x 16, 2 x 16, 16 x 1 and 2 x 1.
    b.u16(1).rect(2, 1, 18, 17, kHextile);
    // 0xF0 is 16 x 1, the whole top row of the tile. 0xFF puts the green pixel at offset (15, 15),
    // which is (17, 16) in the frame.
    b.u8(8 | 16).u8(2).pixel(0xFF0000).bytes({0x00, 0xF0}).pixel(0x00FF00).bytes({0xFF, 0x00});  // tile 16x16
    b.u8(8).u8(1).bytes({0x00, 0x10});  // tile 2x16, white foreground (coloured ones kept it)
    b.u8(1);                             // tile 16x1, raw
    // A raw tile carries just its own cut size, 16 pixels here and not 256.
    for (unsigned i = 0; i < 16; ++i) b.pixel(0x0000FF + i);
    b.u8(4 | 8).pixel(0x123456).u8(1).bytes({0x00, 0x00});  // tile 2x1, new foreground
    c.push_back({"hextile coloured, foreground, raw and short tiles", 24, 20, b, [](Picture& p) {
                   fill(p, 2, 1, 18, 17, 0x000000);
                   fill(p, 2, 1, 18, 2, 0xFF0000);
                   p.at(17, 16) = 0x00FF00;
                   fill(p, 18, 1, 20, 17, 0x000000);
                   fill(p, 18, 1, 20, 2, 0xFFFFFF);
                   for (unsigned i = 0; i < 16; ++i) p.at(2 + i, 17) = 0x0000FF + i;
                   // No tile gave a background, so the default black still holds here, after the
                   // raw tile as well.
                   fill(p, 18, 17, 20, 18, 0x000000);
                   p.at(18, 17) = 0x123456;
                 }, VncRect{2, 1, 20, 18}});
  }
  {
    Bytes b;
    b.u16(1).rect(0, 0, 4, 4, kHextile);
    b.u8(2 | 8).pixel(0x000001).u8(1).bytes({0x22, 0x77});  // 8 x 8 from (2, 2): past the rectangle
    // The subrectangle would reach column and row 10 and is cut at the frame's edge, 8. The change
    // must grow with it, because vnc_publish copies only the changed area and would leave these
    // pixels out.
    c.push_back({"hextile subrectangle past its rectangle widens the change", 8, 8, b, [](Picture& p) {
                   fill(p, 0, 0, 4, 4, 0x000001);
                   fill(p, 2, 2, 8, 8, 0xFFFFFF);
                 }, VncRect{0, 0, 8, 8}});
  }
  {
    Bytes b;
    // Tile sizes come from the announced rectangle and not from its visible part: 16 x 2, then a
    // raw 1 x 2 holding two pixels.
    b.u16(1).rect(30, 30, 17, 2, kHextile);
    b.u8(2 | 8 | 16).pixel(1).u8(1).pixel(2).bytes({0, 0});
    b.u8(1).pixel(3).pixel(4);
    c.push_back({"hextile wholly outside: tiles read", 8, 8, b, nullptr, std::nullopt});
  }
  c.push_back({"hextile of zero height reads nothing", 8, 8, Bytes().u16(1).rect(0, 0, 5, 0, kHextile), nullptr, std::nullopt});
  // DesktopSize.
  {
    Bytes b;
    // DesktopSize has no data after its header. It takes effect at once: of the 4 raw pixels from
    // column 1 on, only two fit the new width of 3.
    b.u16(2).rect(0, 0, 3, 2, kSize).rect(1, 0, 4, 1, kRaw);
    for (unsigned i = 0; i < 4; ++i) b.pixel(0x777777);
    c.push_back({"desktop size then raw clipped to the new size", 8, 8, b, [](Picture& p) {
                   p = Picture(3, 2, 0xFF000000);
                   fill(p, 1, 0, 3, 1, 0x777777);
                 }, VncRect{0, 0, 3, 2}, true});
  }
  // The rectangle's position, 9, 9, plays no part. The same size still counts as a resize: the old
  // pixels are gone and the whole frame is changed.
  c.push_back({"desktop size of the same size zeroes the picture", 4, 4, Bytes().u16(1).rect(9, 9, 4, 4, kSize),
               [](Picture& p) { p = Picture(4, 4, 0xFF000000); }, VncRect{0, 0, 4, 4}, true});
  c.push_back({"desktop size 8193 wide refused", 4, 4, Bytes().u16(1).rect(0, 0, 8193, 4, kSize), nullptr, std::nullopt, false,
               "Taille d'écran VNC refusée (8193 × 4)"});
  // A zero size is an error here, whereas a raw or hextile rectangle of zero size is merely empty.
  c.push_back({"desktop size 0 high refused", 4, 4, Bytes().u16(1).rect(0, 0, 4, 0, kSize), nullptr, std::nullopt, false,
               "Taille d'écran VNC refusée (4 × 0)"});
  // Failures.
  c.push_back({"LastRect is not asked for", 4, 4, Bytes().u16(1).rect(0, 0, 0, 0, -224), nullptr, std::nullopt, false,
               "Encodage VNC inattendu (-224)"});
  // Four pixels need 16 bytes and only 4 are there.
  c.push_back({"end inside raw pixels", 4, 4, Bytes().u16(1).rect(0, 0, 2, 2, kRaw).pixel(1), nullptr, std::nullopt, false,
               "Connexion VNC interrompue (failed to fill whole buffer)"});
  // The first rectangle is complete, though empty; the second has 2 bytes of its 12-byte header.
  c.push_back({"end inside a rectangle header", 4, 4, Bytes().u16(2).rect(0, 0, 0, 0, kRaw).u16(1), nullptr, std::nullopt, false,
               "Connexion VNC interrompue (failed to fill whole buffer)"});
  // Three subrectangles are announced, 6 bytes, and the data ends after the first.
  c.push_back({"end inside hextile subrectangles", 8, 8, Bytes().u16(1).rect(0, 0, 8, 8, kHextile).bytes({8, 3, 0, 0}), nullptr,
               std::nullopt, false, "Connexion VNC interrompue (failed to fill whole buffer)"});
  c.push_back({"end inside copyrect source", 8, 8, Bytes().u16(1).rect(0, 0, 8, 8, kCopy).u8(0), nullptr, std::nullopt, false,
               "Connexion VNC interrompue (failed to fill whole buffer)"});
  return c;
}

// RGBA bytes of a picture, where 0xFF000000 marks a pixel of zero bytes.
std::vector<std::uint8_t> rgba(const Picture& p) {
  // Ordinary pixels are 0xRRGGBB with a zero top byte, so the marker cannot be mistaken for a
  // colour. Its four bytes become zero, alpha included, as in a frame just resized.
  std::vector<std::uint8_t> out = p.rgba();
  for (std::size_t i = 0; i < p.px.size(); ++i)
    if (p.px[i] == 0xFF000000) std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i * 4), 4, 0);
  return out;
}

// Decodes one case and checks the result, the frame, its change and the position in the stream. An
// ASSERT here leaves only this function, so the caller's loop goes on with the next case.
void run_case(const Case& c, std::vector<std::size_t> splits, std::size_t piece) {
  WorkerFrame f = start_frame(c.w, c.h);
  std::string bytes = c.update;
  // A failing case must end at its own last byte: one more would stand in for part of the missing
  // data.
  if (c.error.empty()) bytes.push_back(kNext);
  RfbMemorySource src(bytes, std::move(splits), piece);
  RfbReader in(src);
  auto r = read_framebuffer_update(in, f);
  if (!c.error.empty()) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    return;
  }
  ASSERT_TRUE(r) << r.error();
  // The value returned tells whether the update resized the frame.
  EXPECT_EQ(*r, c.resized);
  Picture want = start_picture(c.w, c.h);
  if (c.expect) c.expect(want);
  EXPECT_EQ(f.width, want.width);
  EXPECT_EQ(f.height, want.height);
  EXPECT_TRUE(f.pixels == rgba(want));
  EXPECT_EQ(f.dirty, c.dirty.has_value());
  // If only one of the two is set, the check above has already failed and there is no pair of
  // areas to compare.
  if (c.dirty && f.dirty) {
    EXPECT_EQ(f.area, *c.dirty);
  }
  // The sentinel must come next and nothing after it, which catches a decoder that reads too
  // little as well as one that reads too much.
  auto next = in.read_u8();
  EXPECT_TRUE(next && *next == static_cast<std::uint8_t>(kNext) && !in.read_u8()) << "stream out of step";
  // Buffers follow the frame, not the rectangles' announced sizes.
  EXPECT_LE(f.copy_block.capacity(), f.pixels.size());
}

}  // namespace

TEST(RfbUpdate, DecoderCases) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    run_case(c, {}, 0);
  }
}

TEST(RfbUpdate, DecoderCasesCutAtEveryByte) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // The source gives one byte at a time here, so no field arrives whole unless it is a single
    // byte.
    run_case(c, {}, 1);
    // Starting at 1 and stopping before the size keeps some of the update on both sides of the
    // cut. The expected result, error text included, is the same wherever the cut falls.
    for (std::size_t cut = 1; cut < c.update.size(); ++cut) {
      SCOPED_TRACE(cut);
      run_case(c, {cut}, 0);
    }
  }
}

// A whole picture sent as Hextile (every tile kind the encoder picks) and as Raw gives the
// same frame, larger than the reader's buffer.
TEST(RfbUpdate, HextileAndRawOfAPictureAgree) {
  // 300 x 200 pixels of 4 bytes are 240000 bytes. The seed is fixed, so each run decodes the same
  // picture.
  Picture pic(300, 200);
  std::uint32_t seed = 12345;
  for (unsigned y = 0; y < pic.height; ++y)
    for (unsigned x = 0; x < pic.width; ++x) {
      seed = seed * 1103515245 + 12345;
      // The later conditions override the earlier ones, so their order decides which kind of area
      // wins where they overlap.
      std::uint32_t c = (x / 40 + y / 30) % 3 == 0 ? 0x204060 : 0xF0E0D0;  // large plain areas
      if ((x / 7 + y / 5) % 11 == 0) c = 0x102030;                         // two-colour tiles
      if (x > 250) c = seed >> 8;                                         // noise: raw tiles
      // The mask is needed: at row 199 the sum is beyond 24 bits and would spill into the byte
      // above the colour.
      if (y > 150 && x < 100) c = (x * 0x010203 + y * 0x030201) & 0xFFFFFF;  // many colours
      pic.at(x, y) = c;
    }
  for (std::int32_t enc : {kRaw, kHextile}) {
    Bytes b;
    b.u16(1).rect(0, 0, pic.width, pic.height, enc);
    b.raw(enc == kRaw ? calv::test::raw_pixels(pic, 0, 0, pic.width, pic.height)
                      : calv::test::hextile_pixels(pic, 0, 0, pic.width, pic.height));
    // With pieces of 1000, each cut in the raw data falls inside a pixel: 14 bytes come before the
    // first one, and 986 = 246 × 4 + 2.
    for (std::size_t piece : {std::size_t{0}, std::size_t{1000}}) {
      WorkerFrame f = start_frame(pic.width, pic.height);
      RfbMemorySource src(b.s, {}, piece);
      RfbReader in(src);
      ASSERT_TRUE(read_framebuffer_update(in, f));
      // Both encodings are compared with the source picture itself, so they cannot agree on the
      // same wrong result. A pixel left undecoded would still show its starting colour.
      EXPECT_TRUE(f.pixels == pic.rgba()) << enc;
      EXPECT_EQ(f.area, (VncRect{0, 0, pic.width, pic.height}));
    }
  }
}

// The loop's handling of each server message, the update requests it queues and what it
// publishes.
TEST(RfbMessageLoop, MessagesRequestsAndPublication) {
  Bytes s;
  s.u8(2);                                                       // Bell
  s.u8(3).zeros(3).u32(10000).raw(std::string(10000, 'c'));     // ServerCutText
  // Two entries of three 16-bit colours, 12 bytes, which the loop has to read past to find the
  // next message.
  s.u8(1).u8(0).u16(0).u16(2).zeros(12);                         // SetColourMapEntries
  s.update(0);                                                   // nothing to publish
  s.update(1).rect(1, 1, 2, 1, kRaw).pixel(0xFF0000).pixel(0x00FF00);
  s.update(1).rect(0, 2, 1, 1, kRaw).pixel(0x0000FF);
  s.update(1).rect(0, 0, 3, 2, kSize);
  s.u8(9);  // unknown message
  RfbMemorySource src(s.s, {}, 5);
  RfbReader in(src);
  WorkerFrame f;
  f.reset(4, 3);
  VncShared shared;
  // Gives the shared picture its 4 x 3 size before the loop runs. The change and the resized flag
  // are then cleared, so what is found at the end was set by the loop.
  vnc_publish(f, shared, true);
  shared.dirty.reset();
  shared.resized = false;
  auto input = Channel<VncMessage>::unbounded();
  Waker waker;
  std::string end = rfb_message_loop(in, f, shared, input.tx, &waker);
  EXPECT_EQ(end, "Message VNC inattendu (9)");

  std::vector<VncMessage> sent;
  while (auto m = input.rx.try_recv()) sent.push_back(*m);
  // One request for each of the four updates and none for the other messages. The update without
  // rectangles gets one too, and the last request already uses the new 3 x 2 size.
  const std::vector<VncMessage> want = {vnc_update_request(true, 4, 3), vnc_update_request(true, 4, 3),
                                        vnc_update_request(true, 4, 3), vnc_update_request(true, 3, 2)};
  EXPECT_EQ(sent, want);
  std::lock_guard lock(shared.mu);
  EXPECT_EQ(shared.width, 3u);
  EXPECT_EQ(shared.height, 2u);
  EXPECT_TRUE(shared.resized);
  // The two raw rectangles had added up to {0, 1, 3, 3}, whose bottom edge lies below the new
  // height. The resize replaces that area and does not join it.
  EXPECT_EQ(shared.dirty, (VncRect{0, 0, 3, 2}));
  EXPECT_EQ(shared.pixels, std::vector<std::uint8_t>(3 * 2 * 4, 0));
}

TEST(RfbMessageLoop, EndTexts) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string end;
  };
  // Two wordings: from the rectangle count on, the text comes from read_framebuffer_update,
  // "Connexion VNC interrompue (...)"; an end in the type, the padding or another message gives
  // "Connexion interrompue : ...".
  const std::vector<Case> cases = {
      {"end before a message", "", "Connexion interrompue : failed to fill whole buffer"},
      {"end inside the update's padding", Bytes().u8(0), "Connexion interrompue : failed to fill whole buffer"},
      {"end inside the rectangle count", Bytes().u8(0).u8(0).u8(0), "Connexion VNC interrompue (failed to fill whole buffer)"},
      {"end inside a cut text", Bytes().u8(3).zeros(3).u32(5).raw("ab"), "Connexion interrompue : failed to fill whole buffer"},
      {"end inside a colour map", Bytes().u8(1).u8(0).u16(0).u16(1).zeros(5), "Connexion interrompue : failed to fill whole buffer"},
      {"unknown message", Bytes().u8(2).u8(255), "Message VNC inattendu (255)"},
      {"unknown encoding", Bytes().update(1).rect(0, 0, 1, 1, 16), "Encodage VNC inattendu (16)"},
  };
  for (const Case& c : cases) {
    RfbMemorySource src(c.bytes);
    RfbReader in(src);
    WorkerFrame f;
    f.reset(2, 2);
    VncShared shared;
    auto input = Channel<VncMessage>::unbounded();
    // The waker is optional: the loop must also run with a null pointer.
    EXPECT_EQ(rfb_message_loop(in, f, shared, input.tx, nullptr), c.end) << c.what;
  }
}

TEST(RfbPublish, ChangedAreaOrWholeFrame) {
  WorkerFrame f;
  f.reset(4, 4);
  VncShared shared;
  EXPECT_TRUE(vnc_publish(f, shared, true));
  // Publishing clears the frame's own mark, so a second call has nothing to do and returns false.
  EXPECT_FALSE(vnc_publish(f, shared, false)) << "nothing changed since";
  {
    std::lock_guard lock(shared.mu);
    EXPECT_TRUE(shared.resized);
    EXPECT_EQ(shared.dirty, (VncRect{0, 0, 4, 4}));
    // The view took the change.
    shared.dirty.reset();
    shared.resized = false;
  }
  // Two changes before the view looks: their union is kept; pixels outside the change are
  // not copied.
  f.pixels.assign(f.pixels.size(), 7);
  f.mark({1, 1, 2, 2});
  EXPECT_TRUE(vnc_publish(f, shared, false));
  f.mark({3, 0, 4, 1});
  EXPECT_TRUE(vnc_publish(f, shared, false));
  {
    std::lock_guard lock(shared.mu);
    EXPECT_FALSE(shared.resized);
    // The union takes the smallest left and top and the largest right and bottom: {1, 1, 2, 2} and
    // {3, 0, 4, 1} give {1, 0, 4, 2}.
    EXPECT_EQ(shared.dirty, (VncRect{1, 0, 4, 2}));
    auto at = [&](unsigned x, unsigned y) { return shared.pixels[(y * 4 + x) * 4]; };
    EXPECT_EQ(at(1, 1), 7);
    EXPECT_EQ(at(3, 0), 7);
    // (2, 1) is inside the union but in neither change, and it keeps its old 0: each call copies
    // its own area, while the union only tells the view where to look.
    EXPECT_EQ(at(2, 1), 0);
    EXPECT_EQ(at(0, 0), 0);
  }
  // A frame of another size than the shared one is published whole even without the flag.
  f.reset(2, 2);
  EXPECT_TRUE(vnc_publish(f, shared, false));
  std::lock_guard lock(shared.mu);
  EXPECT_TRUE(shared.resized);
  // 2 x 2 pixels of 4 bytes: the shared buffer shrinks with the frame.
  EXPECT_EQ(shared.pixels.size(), 16u);
  EXPECT_EQ(shared.dirty, (VncRect{0, 0, 2, 2}));
}
