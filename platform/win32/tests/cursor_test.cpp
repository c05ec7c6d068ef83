// Cursors and icons without a display: standard shapes, cursor files,
// SetCursor/GetCursor, WM_SETCURSOR through DefWindowProc, window icons.
#include <windows.h>

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_data_root.h"

namespace {

// Builds cursor and icon files in memory, writes them to a temporary folder and loads them back
// through Win32 calls, comparing what win32_GetIconImage reports with what went in. Picture
// supplies the pixels, BmpEntry or PngEntry encodes them, and IconFile puts the directory in
// front. The window tests then send WM_SETCURSOR, WM_SETICON and WM_GETICON to real windows. The
// current cursor is shared by the tests, so they set it or read it before relying on it.
void Put16(std::vector<uint8_t>& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  // The low half goes first, as the formats are little-endian: 0x11223344 becomes 44 33 22 11.
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A BMP entry (no file header): colour rows bottom-up, then the mask.
// `argb` is top row first; bpp 32 keeps its alpha, bpp 24 gets the mask.
std::vector<uint8_t> BmpEntry(int w, int h, const std::vector<uint32_t>& argb, int bpp) {
  std::vector<uint8_t> b;
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(w));
  // The header counts the colour rows and the mask rows together, so a picture 24 high is stored
  // as 48.
  Put32(b, static_cast<uint32_t>(h * 2));
  Put16(b, 1);
  Put16(b, static_cast<unsigned>(bpp));
  // Six zero fields, among them the one for "no compression", bring the 16 bytes written so far to
  // the 40 announced at the start.
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, and (120 + 31) /
  // 32 * 4 gives 16 bytes.
  size_t stride = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < w; ++x) {
      uint32_t px = argb[static_cast<size_t>(y) * w + x];
      // Pixels are stored as blue, green, red, and at 32 bits alpha.
      row.push_back(static_cast<uint8_t>(px));
      row.push_back(static_cast<uint8_t>(px >> 8));
      row.push_back(static_cast<uint8_t>(px >> 16));
      if (bpp == 32) row.push_back(static_cast<uint8_t>(px >> 24));
    }
    row.resize(stride, 0);
    b.insert(b.end(), row.begin(), row.end());
  }
  // The mask has one bit per pixel with the same padding, so a row 16 pixels wide takes 4 bytes.
  size_t mask_stride = (static_cast<size_t>(w) + 31) / 32 * 4;
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(mask_stride, 0);
    // A set bit means transparent, and the leftmost pixel is the highest bit: x = 9 sets 0x40 in
    // the second byte.
    for (int x = 0; x < w; ++x)
      if ((argb[static_cast<size_t>(y) * w + x] >> 24) == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// The image writer wants red, green, blue, alpha in memory, so each ARGB value is taken apart
// before encoding.
std::vector<uint8_t> PngEntry(int w, int h, const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> rgba;
  for (uint32_t px : argb) {
    rgba.push_back(static_cast<uint8_t>(px >> 16));
    rgba.push_back(static_cast<uint8_t>(px >> 8));
    rgba.push_back(static_cast<uint8_t>(px));
    rgba.push_back(static_cast<uint8_t>(px >> 24));
  }
  std::vector<uint8_t> out;
  // The callback appends, so the result is right however many pieces the writer delivers.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx);
        v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

// One picture with its directory data. The hot spot has a meaning only in a cursor file; the icon
// files here pass 0 in those fields.
struct Entry {
  int w, h, hot_x, hot_y;
  std::vector<uint8_t> data;
};

// type 2: cursor (hot spot in the directory), 1: icon.
std::vector<uint8_t> IconFile(int type, const std::vector<Entry>& entries) {
  std::vector<uint8_t> b;
  Put16(b, 0);
  Put16(b, static_cast<unsigned>(type));
  Put16(b, static_cast<unsigned>(entries.size()));
  // Picture data starts after the 6-byte header and one 16-byte record per entry, so with two
  // entries the first begins at byte 38.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const Entry& e : entries) {
    // The directory has a single byte per dimension; 256 wraps to 0, which is how the format
    // writes 256.
    b.push_back(static_cast<uint8_t>(e.w & 0xFF));
    b.push_back(static_cast<uint8_t>(e.h & 0xFF));
    b.push_back(0);
    b.push_back(0);
    Put16(b, static_cast<unsigned>(e.hot_x));
    Put16(b, static_cast<unsigned>(e.hot_y));
    Put32(b, static_cast<uint32_t>(e.data.size()));
    Put32(b, offset);
    offset += static_cast<uint32_t>(e.data.size());
  }
  // The data must follow in the order in which the offsets were added up above.
  for (const Entry& e : entries) b.insert(b.end(), e.data.begin(), e.data.end());
  return b;
}

// A recognisable picture: a transparent corner, opaque colours elsewhere.
std::vector<uint32_t> Picture(int w, int h) {
  // Colours change with the column in red and the row in green, so flipped rows or swapped
  // channels show up. Multiplying by 8 fits in a byte for sizes up to 32, since 31 gives 248.
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[static_cast<size_t>(y) * w + x] =
          (x < 2 && y < 2) ? 0u : 0xFF000000u | static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 8) << 8 | 0x40;
  return p;
}

// Gives each test a data root of its own for its files. Write needs the environment variable for
// it to be set, because a null from getenv cannot become a string.
class CursorTest : public ::testing::Test {
 protected:
  std::wstring Write(const std::string& name, const std::vector<uint8_t>& data) {
    std::string path = std::string(std::getenv("KESTRIN_DATA_ROOT")) + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the file is complete before a
    // test loads it. An existing file of that name is replaced.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
    return std::wstring(path.begin(), path.end());
  }
  testing_support::TempDataRoot root_;
};

// Expects a picture that came from a file: no standard shape number, and tightly packed ARGB
// pixels with the top row first. A failed ASSERT ends only this helper.
void ExpectImage(HCURSOR h, int w, int hgt, int hot_x, int hot_y, const std::vector<uint32_t>& pixels) {
  win32_IconImage img{};
  ASSERT_TRUE(win32_GetIconImage(h, &img));
  EXPECT_EQ(img.width, w);
  EXPECT_EQ(img.height, hgt);
  EXPECT_EQ(img.hotspot_x, hot_x);
  EXPECT_EQ(img.hotspot_y, hot_y);
  EXPECT_EQ(img.standard, 0u);
  // Has to come before the next line, which reads w * hgt values through the pointer.
  ASSERT_NE(img.pixels, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(img.pixels, img.pixels + w * hgt), pixels);
}

TEST_F(CursorTest, CursorFilesLoadWithTheirHotSpotAndPixels) {
  // The transparent corner is zero in all four bytes, and the rest is fully opaque. A 24-bit entry
  // can therefore reproduce the picture exactly, with its alpha rebuilt from the mask.
  std::vector<uint32_t> pic = Picture(32, 24);
  std::vector<uint32_t> small_pic = Picture(16, 16);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"bmp32.cur", IconFile(2, {{32, 24, 5, 7, BmpEntry(32, 24, pic, 32)}})},
      {"bmp24.cur", IconFile(2, {{32, 24, 5, 7, BmpEntry(32, 24, pic, 24)}})},
      {"png.cur", IconFile(2, {{32, 24, 5, 7, PngEntry(32, 24, pic)}})},
      // The first entry is taken when no size is asked for.
      {"two.cur", IconFile(2, {{32, 24, 5, 7, BmpEntry(32, 24, pic, 32)}, {16, 16, 1, 1, BmpEntry(16, 16, small_pic, 32)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring path = Write(c.name, c.file);
    HCURSOR h = LoadCursorFromFileW(path.c_str());
    ASSERT_NE(h, nullptr);
    ExpectImage(h, 32, 24, 5, 7, pic);
    // Width and height 0 without a default-size flag ask for the picture's own size, so the result
    // must match that of LoadCursorFromFileW.
    HANDLE same = LoadImageW(nullptr, path.c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE);
    ASSERT_NE(same, nullptr);
    ExpectImage(static_cast<HCURSOR>(same), 32, 24, 5, 7, pic);
    // Both destroys succeed, which shows that the two loads made separate cursors.
    EXPECT_TRUE(DestroyCursor(h));
    EXPECT_TRUE(DestroyCursor(static_cast<HCURSOR>(same)));
    EXPECT_FALSE(win32_GetIconImage(h, nullptr));
  }
  // LoadImage with a size picks the nearest entry.
  std::wstring two = Write("pick.cur", cases[3].file);
  HANDLE h = LoadImageW(nullptr, two.c_str(), IMAGE_CURSOR, 16, 16, LR_LOADFROMFILE);
  ASSERT_NE(h, nullptr);
  ExpectImage(static_cast<HCURSOR>(h), 16, 16, 1, 1, small_pic);
  DestroyCursor(static_cast<HCURSOR>(h));
}

TEST_F(CursorTest, BadCursorFilesAreRefused) {
  std::vector<uint32_t> pic = Picture(8, 8);
  std::vector<uint8_t> good = IconFile(2, {{8, 8, 0, 0, BmpEntry(8, 8, pic, 32)}});
  // Overwrites bytes in a copy of the good file without changing its length, so the patch must fit
  // inside it. Offsets from 6 lie in the only directory entry and those from 22 in the bitmap
  // header, as 6 + 16 = 22.
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(at));
    return f;
  };
  std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
  std::vector<uint8_t> bmp24 = IconFile(2, {{8, 8, 0, 0, BmpEntry(8, 8, pic, 24)}});
  std::vector<uint8_t> no_mask24(bmp24.begin(), bmp24.end() - 8 * 4);
  no_mask24[6 + 8] = static_cast<uint8_t>(no_mask24.size() - 22);
  // Some of the values in numbers: the bytes F0 FF FF FF are a height of -16, a height of 17
  // cannot be halved into picture and mask, and a hot spot at x = 8 lies just past columns 0 to 7.
  // The data offset 0xFFF0 is 65520, far beyond this small file.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"empty", {}},
      {"not an icon", std::vector<uint8_t>(64, 'x')},
      {"no entries", patched(4, {0, 0})},
      {"wrong type", patched(2, {3, 0})},
      {"entry past the end", patched(6 + 12, {0xF0, 0xFF, 0, 0})},
      {"huge entry length", patched(6 + 8, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"truncated pixels", truncated},
      {"width too large", patched(22 + 4, {0x00, 0x10, 0, 0})},
      {"odd height", patched(22 + 8, {17, 0, 0, 0})},
      {"top-down rows", patched(22 + 8, {0xF0, 0xFF, 0xFF, 0xFF})},
      {"compressed", patched(22 + 16, {1, 0, 0, 0})},
      {"odd bit depth", patched(22 + 14, {16, 0})},
      {"hot spot outside", patched(6 + 4, {8, 0})},
      {"24-bit without its mask", no_mask24},
      {"broken png", IconFile(2, {{8, 8, 0, 0, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring path = Write("bad.cur", c.file);
    // Cleared first, so a non-zero code afterwards must come from this load and not from the
    // previous case.
    SetLastError(0);
    EXPECT_EQ(LoadCursorFromFileW(path.c_str()), nullptr);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(LoadImageW(nullptr, path.c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE), nullptr);
  }
  EXPECT_EQ(LoadCursorFromFileW(L"/nonexistent/x.cur"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(LoadCursorFromFileW(nullptr), nullptr);
  // A good file still loads, so the refusals were about the damage.
  HCURSOR h = LoadCursorFromFileW(Write("good.cur", good).c_str());
  EXPECT_NE(h, nullptr);
  DestroyCursor(h);
}

TEST_F(CursorTest, StandardCursorsAreSharedAndSetCursorReturnsThePrevious) {
  LPCWSTR ids[] = {IDC_ARROW, IDC_CROSS, IDC_IBEAM, IDC_SIZENWSE, IDC_SIZENESW,
                   IDC_SIZEWE, IDC_SIZENS, IDC_SIZEALL, IDC_HAND, IDC_WAIT};
  for (LPCWSTR id : ids) {
    HCURSOR h = LoadCursorW(nullptr, id);
    ASSERT_NE(h, nullptr);
    // Asking again gives the very same handle, so standard cursors can be compared by handle, as
    // the later checks do.
    EXPECT_EQ(LoadCursorW(nullptr, id), h);
    win32_IconImage img{};
    ASSERT_TRUE(win32_GetIconImage(h, &img));
    // A standard cursor is described by its id number alone and has no pixels.
    EXPECT_EQ(img.standard, static_cast<unsigned>(reinterpret_cast<uintptr_t>(id)));
    EXPECT_EQ(img.pixels, nullptr);
    // Shared handles survive a destroy.
    EXPECT_TRUE(DestroyCursor(h));
    EXPECT_TRUE(win32_GetIconImage(h, &img));
  }
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1234)), nullptr);
  EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), LoadCursorW(nullptr, IDC_CROSS));

  HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS);
  // Earlier tests may have left any cursor set, so the starting one is read and not assumed.
  HCURSOR before = GetCursor();
  EXPECT_EQ(SetCursor(cross), before);
  EXPECT_EQ(GetCursor(), cross);
  // Null is a valid argument that leaves no cursor set; unlike the unknown handle below, it does
  // take effect.
  EXPECT_EQ(SetCursor(nullptr), cross);
  EXPECT_EQ(GetCursor(), nullptr);
  // A handle that names no cursor changes nothing.
  EXPECT_EQ(SetCursor(reinterpret_cast<HCURSOR>(0x12345)), nullptr);
  EXPECT_EQ(GetCursor(), nullptr);

  // Destroying the cursor in use falls back to the arrow.
  std::vector<uint32_t> pic = Picture(8, 8);
  HCURSOR file = LoadCursorFromFileW(Write("f.cur", IconFile(2, {{8, 8, 1, 1, BmpEntry(8, 8, pic, 32)}})).c_str());
  ASSERT_NE(file, nullptr);
  // The file's cursor has to be the current one when it is destroyed, or the fallback would not
  // come into play.
  SetCursor(file);
  EXPECT_TRUE(DestroyCursor(file));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_FALSE(DestroyCursor(file));
}

// Records WM_SETCURSOR and can claim it for itself.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The window's user data works as a switch. It is zero in a new window, so messages go on to
  // DefWindowProcW until a test stores a non-zero value.
  if (msg == WM_SETCURSOR && GetWindowLongPtrW(hwnd, GWLP_USERDATA)) {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// With a parent the window is a visible child, without one a popup. Each call needs a class name
// of its own: the result of registering is not checked, and a name already taken would keep the
// cursor of its first registration.
HWND MakeWindow(const wchar_t* cls, HCURSOR cursor, HWND parent) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ParentProc;
  wc.lpszClassName = cls;
  wc.hCursor = cursor;
  RegisterClassExW(&wc);
  return CreateWindowExW(0, cls, L"", parent ? WS_CHILD | WS_VISIBLE : WS_POPUP, 0, 0, 100, 100, parent, nullptr,
                         nullptr, nullptr);
}

TEST_F(CursorTest, DefWindowProcSetsTheClassCursorForTheClientArea) {
  HWND top = MakeWindow(L"cursor_top", LoadCursorW(nullptr, IDC_CROSS), nullptr);
  ASSERT_NE(top, nullptr);
  // Packs the hit code into the low word and the mouse message into the high word, as WM_SETCURSOR
  // expects, and returns whether the message was handled.
  auto set_cursor = [](HWND h, int hit) {
    return SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(hit, WM_MOUSEMOVE));
  };
  struct Case {
    int hit;
    LPCWSTR shape;
    LRESULT handled;
  } cases[] = {
      {HTCLIENT, IDC_CROSS, TRUE},       {HTLEFT, IDC_SIZEWE, FALSE},      {HTRIGHT, IDC_SIZEWE, FALSE},
      {HTTOP, IDC_SIZENS, FALSE},        {HTBOTTOM, IDC_SIZENS, FALSE},    {HTTOPLEFT, IDC_SIZENWSE, FALSE},
      {HTBOTTOMRIGHT, IDC_SIZENWSE, FALSE}, {HTTOPRIGHT, IDC_SIZENESW, FALSE}, {HTBOTTOMLEFT, IDC_SIZENESW, FALSE},
      {HTCAPTION, IDC_ARROW, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hit);
    // Clears the cursor, so a shape left by the previous case cannot pass for this one's.
    SetCursor(nullptr);
    // Only the client area with a class cursor answers TRUE; the borders and the caption set their
    // shape and still answer FALSE.
    EXPECT_EQ(set_cursor(top, c.hit), c.handled);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.shape));
  }
  // The class cursor can change later.
  SetClassLongPtrW(top, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_IBEAM)));
  set_cursor(top, HTCLIENT);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));

  // A child's own class cursor shows over the parent's; a child without
  // one leaves the cursor alone.
  HWND bare = MakeWindow(L"cursor_bare", nullptr, top);
  HWND child = MakeWindow(L"cursor_child", LoadCursorW(nullptr, IDC_SIZEALL), top);
  SetCursor(nullptr);
  // The parent's class cursor is the I-beam by now, yet it is not used for a child that has none.
  EXPECT_EQ(set_cursor(bare, HTCLIENT), FALSE);
  EXPECT_EQ(GetCursor(), nullptr);
  EXPECT_EQ(set_cursor(child, HTCLIENT), TRUE);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZEALL));
  // A parent answering TRUE wins over the child's class cursor.
  SetWindowLongPtrW(top, GWLP_USERDATA, 1);
  // The child's own user data is still zero, so the hand can only come from the message being
  // passed up to the parent before the child's class cursor is considered.
  EXPECT_EQ(set_cursor(child, HTCLIENT), TRUE);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
  // Destroying the top window takes both children with it.
  DestroyWindow(top);
}

TEST_F(CursorTest, WindowIconsAreKeptPerSizeAndForgottenWithTheWindow) {
  std::vector<uint32_t> pic = Picture(16, 16);
  std::wstring path = Write("app.ico", IconFile(1, {{16, 16, 0, 0, BmpEntry(16, 16, pic, 32)}}));
  HICON icon = static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(icon, nullptr);
  win32_IconImage img{};
  ASSERT_TRUE(win32_GetIconImage(icon, &img));
  EXPECT_EQ(img.width, 16);
  EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);

  // An icon resource of the program, as the build embeds it.
  static const std::vector<uint8_t> resource = IconFile(1, {{16, 16, 0, 0, BmpEntry(16, 16, pic, 32)}});
  TvrRegisterEmbeddedResource(reinterpret_cast<const void*>(&Picture), nullptr, 14, 107, resource.data(),
                              resource.size());
  HICON from_resource = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(107));
  ASSERT_NE(from_resource, nullptr);
  ASSERT_TRUE(win32_GetIconImage(from_resource, &img));
  // The whole picture is compared, 16 * 16 = 256 pixels.
  EXPECT_EQ(std::vector<uint32_t>(img.pixels, img.pixels + 256), pic);
  // The resource holds only a 16 by 16 entry, so asking for 32 still has to yield an icon.
  EXPECT_NE(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(107), IMAGE_ICON, 32, 32, 0), nullptr);
  EXPECT_EQ(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(108)), nullptr);

  HWND w = MakeWindow(L"icon_top", nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // WM_SETICON answers with the icon it replaces, which is null for a new window.
  EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
  // ICON_SMALL reports only what was set for that size, while ICON_SMALL2 falls back to the big
  // icon.
  EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(icon));
  // Setting null clears the big icon and returns the old one, so nothing is left for the small
  // size to fall back on.
  EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
  // Unknown handles are not stored.
  EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_SMALL, 0x7777), 0);
  EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_SMALL, 0), 0);
  // Puts the icon in the small slot, so that its destruction has something to remove from the
  // window.
  SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  // A destroyed icon no longer shows on the window.
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_SMALL, 0), 0);
  DestroyWindow(w);
}

}  // namespace
