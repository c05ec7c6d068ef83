// The module's skin (resource path or archive), pictures and the drawing
// helpers.
#include "duilib/UIManager.h"
#include "internal.h"

#include <gdi/gdiplus.h>
#include <glog/logging.h>
#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <map>

namespace DuiLib {

namespace {

// Per copy of the kit, which is per deliverable: these are hidden statics.
struct ModuleSkin {
  // While this is null, GetModuleFileNameW reports the path of the process's executable.
  HINSTANCE instance = nullptr;
  CDuiString resource_path;
  CDuiString resource_zip;
  // Switches LoadSkinFile between the unpacked entries and the disk. It becomes true only after
  // SetResourceZip has read an archive.
  bool has_archive = false;
  // Keys are in NormalName form, so every lookup has to pass its name through the same function.
  std::map<std::wstring, std::vector<BYTE>> entries;
};

ModuleSkin& Skin() {
  // Allocated once and not deleted, so the skin stays usable while other statics are being
  // destroyed at exit.
  static ModuleSkin* s = new ModuleSkin();
  return *s;
}

// Makes archive lookups blind to case and slash style: "\Images\A.png" becomes "images/a.png". A
// lone "/" is kept.
std::wstring NormalName(const std::wstring& name) {
  std::wstring n = name;
  for (auto& c : n) c = c == L'\\' ? L'/' : static_cast<wchar_t>(std::towlower(c));
  while (n.size() > 1 && n[0] == L'/') n.erase(0, 1);
  return n;
}

// A read cursor over memory it does not own. pos never exceeds size, which MemRead needs for its
// unsigned subtraction.
struct MemFile {
  const BYTE* data;
  uLong size;
  uLong pos;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const char*, int) {
  // The opaque pointer is the MemFile on UnZipFile2Buffer's stack. Each open gets its own copy
  // starting at 0, which MemClose deletes.
  auto* src = static_cast<MemFile*>(opaque);
  return new MemFile{src->data, src->size, 0};
}
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemFile*>(stream);
  // A read near the end is shortened: with 10 bytes left, a request for 64 copies and returns 10.
  uLong n = std::min(size, f->size - f->pos);
  std::memcpy(buf, f->data + f->pos, n);
  f->pos += n;
  return n;
}
uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }
long ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<long>(static_cast<MemFile*>(stream)->pos); }
long ZCALLBACK MemSeek(voidpf, voidpf stream, uLong offset, int origin) {
  auto* f = static_cast<MemFile*>(stream);
  uLong base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->pos : f->size;
  // Only a position within the data is stored; a refused seek leaves the cursor where it was.
  if (base + offset > f->size) return -1;
  f->pos = base + offset;
  return 0;
}
int ZCALLBACK MemClose(voidpf, voidpf stream) {
  delete static_cast<MemFile*>(stream);
  return 0;
}
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

// An empty file counts as success with no bytes. When the file cannot be opened, the output is
// left unchanged.
bool ReadFileBytes(const std::string& path, std::vector<BYTE>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// True means the archive could be opened, not that every entry was unpacked: entries that fail are
// left out and the walk goes on. Results are appended to the caller's list.
bool CRenderEngine::UnZipFile2Buffer(const BYTE* data, size_t size,
                                     std::vector<std::pair<std::wstring, std::vector<BYTE>>>* entries) {
  // The upper limit keeps each position within the 32-bit long that MemTell returns.
  if (!data || size == 0 || size > 0x7FFFFFFF || !entries) return false;
  MemFile src{data, static_cast<uLong>(size), 0};
  zlib_filefunc_def io{MemOpen, MemRead, MemWrite, MemTell, MemSeek, MemClose, MemError, &src};
  unzFile zip = unzOpen2("memory", &io);
  if (!zip) return false;
  for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
    unz_file_info info{};
    char name[1024];
    if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) continue;
    // Directory entries have no content and are dropped here. Empty files go the same way, so
    // LoadSkinFile reports them as not found.
    if (info.uncompressed_size == 0) continue;
    // The buffer is sized from the entry's header before a byte is read, so a
    // damaged or hostile header must not decide how much memory is taken.
    if (info.uncompressed_size > kMaxUnzipEntrySize) {
      LOG(WARNING) << "zip entry " << name << " skipped: it claims " << info.uncompressed_size << " bytes";
      continue;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) continue;
    std::vector<BYTE> bytes(info.uncompressed_size);
    int got = unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    // The close comes first in the condition so that it runs whatever the read returned. It also
    // reports a checksum mismatch once the entry has been read completely.
    bool ok = unzCloseCurrentFile(zip) == UNZ_OK && got == static_cast<int>(bytes.size());
    if (ok) entries->emplace_back(Utf8ToWide(name), std::move(bytes));
  }
  unzClose(zip);
  return true;
}

HINSTANCE CPaintManagerUI::GetInstance() { return Skin().instance; }
void CPaintManagerUI::SetInstance(HINSTANCE hInst) { Skin().instance = hInst; }

CDuiString CPaintManagerUI::GetInstancePath() {
  wchar_t path[1024] = {0};
  GetModuleFileNameW(Skin().instance, path, 1024);
  CDuiString p(path);
  int slash = p.ReverseFind(L'/');
  return slash >= 0 ? p.Left(slash + 1) : CDuiString();
}

const CDuiString& CPaintManagerUI::GetResourcePath() { return Skin().resource_path; }

void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
  CDuiString p(pStrPath);
  // The closing separator lets other code simply append a name: "skin" is stored as "skin/". An
  // empty path stays empty.
  if (!p.IsEmpty() && p[p.GetLength() - 1] != L'/' && p[p.GetLength() - 1] != L'\\') p += L'/';
  Skin().resource_path = p;
}

const CDuiString& CPaintManagerUI::GetResourceZip() { return Skin().resource_zip; }

void CPaintManagerUI::SetResourceZip(LPVOID pVoid, unsigned int len) {
  ModuleSkin& s = Skin();
  // The old archive is dropped before the new one is read, so after a failure LoadSkinFile works
  // from disk and not from stale entries.
  s.entries.clear();
  s.has_archive = false;
  std::vector<std::pair<std::wstring, std::vector<BYTE>>> list;
  if (!CRenderEngine::UnZipFile2Buffer(static_cast<const BYTE*>(pVoid), len, &list)) {
    LOG(ERROR) << "skin archive cannot be read (" << len << " bytes)";
    return;
  }
  // Names that differ only in case or slash style share one key, and the later entry replaces the
  // earlier one.
  for (auto& e : list) s.entries[NormalName(e.first)] = std::move(e.second);
  s.has_archive = true;
  // A marker for an archive that has no file name. LoadResourceZip takes any non-empty value as
  // already loaded, and the path overload replaces it with its own argument.
  s.resource_zip = _T("membuffer");
}

void CPaintManagerUI::SetResourceZip(LPCTSTR pstrZip, bool) {
  std::wstring path = pstrZip ? pstrZip : L"";
  // A path without a leading slash is taken relative to the resource path, so SetResourcePath has
  // to be called before this.
  if (!path.empty() && path[0] != L'/') path = GetResourcePath().str() + path;
  std::vector<BYTE> bytes;
  if (!ReadFileBytes(WideToUtf8(path), &bytes)) {
    LOG(ERROR) << "skin archive missing: " << WideToUtf8(path);
    Skin().entries.clear();
    Skin().has_archive = false;
    return;
  }
  SetResourceZip(bytes.data(), static_cast<unsigned>(bytes.size()));
  Skin().resource_zip = pstrZip;
}

bool CPaintManagerUI::LoadResourceZip(LPCTSTR resource_id) {
  // Makes repeated calls cheap: once an archive name is recorded, the resource is not looked up
  // again.
  if (!GetResourceZip().IsEmpty()) return true;
  HRSRC res = FindResourceW(GetInstance(), resource_id, L"ZIP");
  HGLOBAL data = res ? LoadResource(GetInstance(), res) : nullptr;
  DWORD size = res ? SizeofResource(GetInstance(), res) : 0;
  if (!data || !size) return false;
  // Resource memory belongs to the module and needs no release here; the entries are unpacked into
  // their own buffers.
  SetResourceZip(LockResource(data), size);
  return true;
}

bool CPaintManagerUI::LoadSkinFile(LPCTSTR name, std::vector<BYTE>* out) {
  if (!name || !*name) return false;
  ModuleSkin& s = Skin();
  if (s.has_archive) {
    auto it = s.entries.find(NormalName(name));
    // With an archive loaded there is no fallback to disk, so a name missing from it fails at
    // once.
    if (it == s.entries.end()) return false;
    *out = it->second;
    return true;
  }
  // Only the slashes are changed here. Unlike in NormalName the case is kept, because file names
  // on disk may depend on it.
  std::wstring n = name;
  for (auto& c : n)
    if (c == L'\\') c = L'/';
  std::wstring path = n[0] == L'/' ? n : s.resource_path.str() + n;
  return ReadFileBytes(WideToUtf8(path), out);
}

// ---------------------------------------------------------------------------
// Pictures

TImageInfo* CRenderEngine::LoadImageFromMemory(const BYTE* data, size_t size, DWORD mask) {
  if (!data || size == 0) return nullptr;
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!mem) return nullptr;
  std::memcpy(GlobalLock(mem), data, size);
  GlobalUnlock(mem);
  IStream* stream = nullptr;
  // TRUE hands the memory block to the stream, which frees it on its last release. GlobalFree is
  // therefore needed only when no stream was made.
  if (CreateStreamOnHGlobal(mem, TRUE, &stream) != S_OK || !stream) {
    GlobalFree(mem);
    return nullptr;
  }
  Gdiplus::Bitmap bitmap(stream);
  stream->Release();
  if (bitmap.GetLastStatus() != Gdiplus::Ok) return nullptr;
  return ImageFromBitmap(&bitmap, mask);
}

// Copies a decoded picture into a 32-bit DIB section. The caller owns the returned TImageInfo and
// releases it with FreeImage; null means that nothing was kept.
TImageInfo* ImageFromBitmap(Gdiplus::Bitmap* bitmap, DWORD mask) {
  int w = static_cast<int>(bitmap->GetWidth()), h = static_cast<int>(bitmap->GetHeight());
  if (w <= 0 || h <= 0) return nullptr;
  Gdiplus::BitmapData locked{};
  Gdiplus::Rect all(0, 0, w, h);
  // AlphaBlend expects colours already multiplied by alpha, so that format is requested from GDI+
  // directly.
  if (bitmap->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &locked) != Gdiplus::Ok)
    return nullptr;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = w;
  // A negative height makes the rows run from top to bottom, matching the order in which the loop
  // writes them.
  bmi.bmiHeader.biHeight = -h;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  // The pixel memory belongs to the bitmap handle, so pBits is valid only until that handle is
  // deleted.
  HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!hbm) {
    bitmap->UnlockBits(&locked);
    return nullptr;
  }
  bool alpha = false;
  for (int y = 0; y < h; ++y) {
    // Rows are copied one at a time because the locked data's stride need not equal the width
    // times four.
    auto* dst = static_cast<uint32_t*>(bits) + static_cast<size_t>(y) * w;
    std::memcpy(dst, static_cast<BYTE*>(locked.Scan0) + static_cast<size_t>(y) * locked.Stride,
                static_cast<size_t>(w) * 4);
    for (int x = 0; x < w; ++x) {
      // The colour key ignores alpha: mask 0x00FF00FF matches pixel 0xFFFF00FF, which becomes
      // fully transparent. This comes before the alpha test so that a keyed picture is marked as
      // having alpha. A mask of 0 turns keying off.
      if (mask && (dst[x] | 0xFF000000u) == (mask | 0xFF000000u)) dst[x] = 0;
      if ((dst[x] >> 24) != 0xFF) alpha = true;
    }
  }
  bitmap->UnlockBits(&locked);
  auto* info = new TImageInfo;
  info->hBitmap = hbm;
  info->pBits = static_cast<LPBYTE>(bits);
  info->nX = w;
  info->nY = h;
  info->bAlpha = alpha;
  info->dwMask = mask;
  return info;
}

TImageInfo* CRenderEngine::LoadImage(LPCTSTR bitmap, LPCTSTR, DWORD mask) {
  std::vector<BYTE> bytes;
  // A full path names a file on disk (a downloaded picture) beside a
  // skin archive.
  bool on_disk = bitmap && bitmap[0] == L'/' && Skin().has_archive;
  // Without an archive LoadSkinFile handles full paths itself, so the direct read is needed only
  // when an archive would otherwise be searched.
  if (on_disk ? !ReadFileBytes(WideToUtf8(bitmap), &bytes) : !CPaintManagerUI::LoadSkinFile(bitmap, &bytes)) {
    LOG(WARNING) << "picture missing: " << WideToUtf8(bitmap ? bitmap : L"");
    return nullptr;
  }
  TImageInfo* info = LoadImageFromMemory(bytes.data(), bytes.size(), mask);
  if (!info) LOG(WARNING) << "picture cannot be decoded: " << WideToUtf8(bitmap);
  return info;
}

void CRenderEngine::FreeImage(TImageInfo* bitmap, bool bDelete) {
  if (!bitmap) return;
  if (bitmap->hBitmap) DeleteObject(bitmap->hBitmap);
  // Clearing the handle makes a second call skip DeleteObject when bDelete was false and the
  // structure lives on.
  bitmap->hBitmap = nullptr;
  if (bDelete) delete bitmap;
}

// ---------------------------------------------------------------------------
// Drawing

void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color) {
  if (rc.right <= rc.left || rc.bottom <= rc.top) return;
  BYTE a = static_cast<BYTE>(color >> 24);
  if (a == 0) return;
  if (a == 255) {
    // Colours are 0xAARRGGBB while GDI keeps red in the lowest byte, so the getters look swapped
    // on purpose: for 0xFFC6C7D2, GetBValue yields the red part C6.
    HBRUSH b = CreateSolidBrush(RGB(GetBValue(color), GetGValue(color), GetRValue(color)));
    FillRect(hDC, &rc, b);
    DeleteObject(b);
    return;
  }
  // A translucent fill: one premultiplied pixel stretched over the area.
  HDC mem = CreateCompatibleDC(hDC);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 1;
  bmi.bmiHeader.biHeight = -1;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(hDC, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Scales one channel by alpha, as AC_SRC_ALPHA requires: 0x80FF0000 turns into 0x80800000, since
  // 255 * 128 / 255 is 128.
  auto pm = [a](DWORD c) { return static_cast<DWORD>((c & 0xFF) * a / 255); };
  *static_cast<uint32_t*>(bits) = (DWORD(a) << 24) | (pm(color >> 16) << 16) | (pm(color >> 8) << 8) | pm(color);
  HGDIOBJ old = SelectObject(mem, bm);
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, mem, 0, 0, 1, 1, bf);
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
}

void CRenderEngine::DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical,
                                 int nSteps) {
  int span = bVertical ? rc.bottom - rc.top : rc.right - rc.left;
  if (span <= 0) return;
  // There are never more bands than pixels, so each band is at least one pixel thick, and never
  // fewer than one.
  nSteps = std::max(1, std::min(nSteps, span));
  for (int i = 0; i < nSteps; ++i) {
    auto mix = [&](int shift) {
      int a = (dwFirst >> shift) & 0xFF, b = (dwSecond >> shift) & 0xFF;
      // Dividing by nSteps - 1 makes the last band exactly the second colour: 0 to 255 in four
      // steps gives 0, 85, 170 and 255. The inner max avoids a division by zero for a single step.
      return static_cast<DWORD>(a + (b - a) * i / std::max(1, nSteps - 1)) << shift;
    };
    DWORD c = mix(24) | mix(16) | mix(8) | mix(0);
    RECT part = rc;
    if (bVertical) {
      // Multiplying before dividing lets neighbouring bands share an edge without gaps: a span of
      // 10 in three steps is cut at 0, 3, 6 and 10.
      part.top = rc.top + span * i / nSteps;
      part.bottom = rc.top + span * (i + 1) / nSteps;
    } else {
      part.left = rc.left + span * i / nSteps;
      part.right = rc.left + span * (i + 1) / nSteps;
    }
    DrawColor(hDC, part, c);
  }
}

// The rectangle serves as two end points, from left/top to right/bottom, so a horizontal line
// needs top equal to bottom. The colour's alpha is not used.
void CRenderEngine::DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
  HPEN pen = CreatePen(PS_SOLID, nSize, RGB(GetBValue(dwPenColor), GetGValue(dwPenColor), GetRValue(dwPenColor)));
  HGDIOBJ old = SelectObject(hDC, pen);
  MoveToEx(hDC, rc.left, rc.top, nullptr);
  LineTo(hDC, rc.right, rc.bottom);
  SelectObject(hDC, old);
  DeleteObject(pen);
}

void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
  if (nSize <= 0) return;
  // The vertical sides stop short of the horizontal ones, so a translucent border is not blended
  // twice in its corners.
  RECT sides[4] = {{rc.left, rc.top, rc.right, rc.top + nSize},
                   {rc.left, rc.bottom - nSize, rc.right, rc.bottom},
                   {rc.left, rc.top + nSize, rc.left + nSize, rc.bottom - nSize},
                   {rc.right - nSize, rc.top + nSize, rc.right, rc.bottom - nSize}};
  for (auto& s : sides) DrawColor(hDC, s, dwPenColor);
}

void CRenderEngine::DrawImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint, const RECT& rcBmpPart,
                              const RECT& rcCorners, bool alphaChannel, BYTE uFade, bool hole, bool xtiled,
                              bool ytiled) {
  (void)xtiled;
  (void)ytiled;
  if (!hBitmap) return;
  RECT clip;
  if (!IntersectRect(&clip, &rc, &rcPaint)) return;
  HDC mem = CreateCompatibleDC(hDC);
  HGDIOBJ old = SelectObject(mem, hBitmap);
  SaveDC(hDC);
  IntersectClipRect(hDC, clip.left, clip.top, clip.right, clip.bottom);
  BLENDFUNCTION bf{AC_SRC_OVER, 0, uFade, static_cast<BYTE>(alphaChannel ? AC_SRC_ALPHA : 0)};
  auto part = [&](int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
    // Empty pieces are skipped, so with all corners at 0 only the middle is drawn and the whole
    // picture is stretched.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    // A picture without alpha at full opacity can be copied plainly; anything else has to be
    // blended.
    if (!alphaChannel && uFade == 255)
      StretchBlt(hDC, dx, dy, dw, dh, mem, sx, sy, sw, sh, SRCCOPY);
    else
      AlphaBlend(hDC, dx, dy, dw, dh, mem, sx, sy, sw, sh, bf);
  };
  const RECT& s = rcBmpPart;
  const RECT& c = rcCorners;
  // Corners keep their size and the rest stretches: a 30-wide source with left and right corners
  // of 5, drawn 100 wide, has its middle 20 pixels stretched to 90.
  int sw = s.right - s.left, sh = s.bottom - s.top;
  int dw = rc.right - rc.left, dh = rc.bottom - rc.top;
  // Middle, then the edges and corners of the 9-grid.
  if (!hole)
    part(rc.left + c.left, rc.top + c.top, dw - c.left - c.right, dh - c.top - c.bottom, s.left + c.left, s.top + c.top,
         sw - c.left - c.right, sh - c.top - c.bottom);
  part(rc.left, rc.top, c.left, c.top, s.left, s.top, c.left, c.top);
  part(rc.left + c.left, rc.top, dw - c.left - c.right, c.top, s.left + c.left, s.top, sw - c.left - c.right, c.top);
  part(rc.right - c.right, rc.top, c.right, c.top, s.right - c.right, s.top, c.right, c.top);
  part(rc.left, rc.top + c.top, c.left, dh - c.top - c.bottom, s.left, s.top + c.top, c.left, sh - c.top - c.bottom);
  part(rc.right - c.right, rc.top + c.top, c.right, dh - c.top - c.bottom, s.right - c.right, s.top + c.top, c.right,
       sh - c.top - c.bottom);
  part(rc.left, rc.bottom - c.bottom, c.left, c.bottom, s.left, s.bottom - c.bottom, c.left, c.bottom);
  part(rc.left + c.left, rc.bottom - c.bottom, dw - c.left - c.right, c.bottom, s.left + c.left, s.bottom - c.bottom,
       sw - c.left - c.right, c.bottom);
  part(rc.right - c.right, rc.bottom - c.bottom, c.right, c.bottom, s.right - c.right, s.bottom - c.bottom, c.right,
       c.bottom);
  RestoreDC(hDC, -1);
  // The bitmap has to leave this DC before the DC is deleted, because GDI allows it to be selected
  // into only one DC at a time.
  SelectObject(mem, old);
  DeleteDC(mem);
}

namespace {

// Splits "file='a.png' corner='1,2,3,4'" into its pairs; a plain name is the file.
void ParseImageString(const std::wstring& s, std::map<std::wstring, std::wstring>* out) {
  // The map is not cleared first, so a second call overrides single keys of an earlier one.
  if (s.find(L'=') == std::wstring::npos) {
    (*out)[L"file"] = s;
    return;
  }
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == L' ') ++i;
    size_t eq = s.find(L'=', i);
    // Parsing stops at the first malformed pair, and the pairs read before it remain in the map.
    if (eq == std::wstring::npos) break;
    std::wstring key = s.substr(i, eq - i);
    while (!key.empty() && key.back() == L' ') key.pop_back();
    size_t q = eq + 1;
    while (q < s.size() && s[q] == L' ') ++q;
    if (q >= s.size() || (s[q] != L'\'' && s[q] != L'"')) break;
    wchar_t quote = s[q];
    // The closing quote must be of the same kind as the opening one, so the other kind may occur
    // inside a value.
    size_t end = s.find(quote, q + 1);
    if (end == std::wstring::npos) break;
    (*out)[key] = s.substr(q + 1, end - q - 1);
    // For "file='a.png' fade='128'" the first closing quote is at index 11, so the next key is
    // searched from 12.
    i = end + 1;
  }
}

}  // namespace

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                                    LPCTSTR pStrImage, LPCTSTR pStrModify) {
  if (!pManager || !pStrImage || !*pStrImage) return false;
  std::map<std::wstring, std::wstring> attrs;
  ParseImageString(pStrImage, &attrs);
  // The modifier is parsed over the same map, so its values win and keys it does not name keep
  // theirs.
  if (pStrModify) ParseImageString(pStrModify, &attrs);
  auto file = attrs.find(L"file");
  if (file == attrs.end() || file->second.empty()) return false;
  DWORD mask = 0;
  if (attrs.count(L"mask")) ParseColor(attrs[L"mask"].c_str(), &mask);
  const TImageInfo* image = pManager->GetImageEx(file->second.c_str(), attrs.count(L"res") ? attrs[L"res"].c_str() : nullptr, mask);
  if (!image) return false;
  RECT dest = rcItem, source{0, 0, image->nX, image->nY}, corner{0, 0, 0, 0}, r;
  if (attrs.count(L"dest") && ParseRect(attrs[L"dest"].c_str(), &r)) {
    // dest is given relative to the item: with the item at left 100, a dest from 5 to 25 covers
    // 105 to 125. The right and bottom edges are then cut to the item.
    dest = RECT{rcItem.left + r.left, rcItem.top + r.top, rcItem.left + r.right, rcItem.top + r.bottom};
    dest.right = std::min(dest.right, rcItem.right);
    dest.bottom = std::min(dest.bottom, rcItem.bottom);
  }
  if (attrs.count(L"source") && ParseRect(attrs[L"source"].c_str(), &r)) {
    source = r;
    // The source is held within the picture so that nothing is read from beyond its right or
    // bottom edge.
    source.right = std::min<LONG>(source.right, image->nX);
    source.bottom = std::min<LONG>(source.bottom, image->nY);
  }
  if (attrs.count(L"corner")) ParseRect(attrs[L"corner"].c_str(), &corner);
  BYTE fade = 255;
  if (attrs.count(L"fade")) fade = static_cast<BYTE>(std::wcstol(attrs[L"fade"].c_str(), nullptr, 10));
  bool hole = attrs.count(L"hole") && ParseBool(attrs[L"hole"].c_str());
  DrawImage(hDC, image->hBitmap, dest, rcPaint, source, corner, image->bAlpha, fade, hole);
  // True tells the caller that the picture was found, even if none of it fell inside the paint
  // area.
  return true;
}

// Ampersands are drawn as ordinary characters because DT_NOPREFIX is added to every style. rc is
// not const since DrawTextW writes to it when the style asks for a calculated rectangle.
void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                             int iFont, UINT uStyle) {
  if (!pstrText || !pManager) return;
  HGDIOBJ old = SelectObject(hDC, pManager->GetFont(iFont));
  SetBkMode(hDC, TRANSPARENT);
  SetTextColor(hDC, RGB(GetBValue(dwTextColor), GetGValue(dwTextColor), GetRValue(dwTextColor)));
  ::DrawTextW(hDC, pstrText, -1, &rc, uStyle | DT_NOPREFIX);
  SelectObject(hDC, old);
}

SIZE CRenderEngine::GetTextSize(HDC hDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT) {
  SIZE size{0, 0};
  if (!pstrText || !pManager) return size;
  // Layout code has no DC at hand and passes null, so the screen's DC is borrowed. Only that one
  // is released below; a DC from the caller is left to the caller.
  HDC dc = hDC ? hDC : GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, pManager->GetFont(iFont));
  // Measures the text as a single line, so line breaks do not add height.
  GetTextExtentPoint32W(dc, pstrText, static_cast<int>(std::wcslen(pstrText)), &size);
  SelectObject(dc, old);
  if (!hDC) ReleaseDC(nullptr, dc);
  return size;
}

}  // namespace DuiLib
