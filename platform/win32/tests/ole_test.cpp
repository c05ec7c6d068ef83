// Drop targets and data objects: a drop reaches the window's registered
// target with its files; the clipboard's data object reads the clipboard.
#include <windows.h>
#include <win32/ole.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Makes a hidden popup that the caller destroys. The class is registered on the first call only,
// since registering the same name twice fails.
HWND MakePlainWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"ole_test_window";
    RegisterClassW(&wc);
    registered = true;
  }
  return CreateWindowExW(0, L"ole_test_window", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// A drop target that writes down what it is told, so a test can compare the order of calls as one
// string. It lives on the stack: the count starts at 1 for the test itself, and Release only
// lowers it without deleting anything.
class Target final : public IDropTarget {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDropTarget)) {
      *object = static_cast<IDropTarget*>(this);
      // The caller gets a reference of its own and has to release it.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    calls += "enter ";
    // Setting no effect turns the drag down; otherwise the effect stays as the caller passed it
    // in.
    if (refuse) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL, DWORD*) override {
    calls += "over ";
    return S_OK;
  }
  HRESULT DragLeave() override {
    calls += "leave ";
    return S_OK;
  }
  HRESULT Drop(IDataObject* data, DWORD, POINTL pt, DWORD*) override {
    calls += "drop";
    at = pt;
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    if (data->GetData(&f, &m) == S_OK) {
      auto drop = static_cast<HDROP>(m.hGlobal);
      // The index 0xFFFFFFFF asks for the number of files instead of a name.
      const UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < n; ++i) {
        wchar_t name[MAX_PATH];
        DragQueryFileW(drop, i, name, MAX_PATH);
        files.push_back(name);
      }
      // The names are copied out by now; the drop handle belongs to the medium and is not usable
      // after this.
      ReleaseStgMedium(&m);
    }
    return S_OK;
  }
  int refs = 1;
  bool refuse = false;
  std::string calls;
  std::vector<std::wstring> files;
  POINTL at{};
};


TEST(DropTarget, ADropReachesTheRegisteredTargetUntilRevoked) {
  HWND hwnd = MakePlainWindow();
  ASSERT_NE(hwnd, nullptr);
  Target target;
  EXPECT_FALSE(win32_DropFiles(hwnd, POINT{5, 6}, {L"/tmp/a.png"}));
  ASSERT_EQ(RegisterDragDrop(hwnd, &target), S_OK);
  // Registering takes a reference, 1 + 1 = 2, and revoking gives it back.
  EXPECT_EQ(target.refs, 2);
  EXPECT_TRUE(win32_DropFiles(hwnd, POINT{5, 6}, {L"/tmp/a.png", L"/tmp/图 b.jpg"}));
  EXPECT_EQ(target.calls, "enter over drop");
  EXPECT_EQ(target.files, (std::vector<std::wstring>{L"/tmp/a.png", L"/tmp/图 b.jpg"}));
  EXPECT_EQ(target.at.x, 5);
  EXPECT_EQ(target.at.y, 6);

  target.calls.clear();
  target.refuse = true;
  EXPECT_FALSE(win32_DropFiles(hwnd, POINT{1, 1}, {L"/tmp/c.txt"}));
  // After a refusal the target hears a leave, with no over or drop in between.
  EXPECT_EQ(target.calls, "enter leave ");

  EXPECT_EQ(RevokeDragDrop(hwnd), S_OK);
  EXPECT_EQ(target.refs, 1);
  EXPECT_EQ(RevokeDragDrop(hwnd), DRAGDROP_E_NOTREGISTERED);
  EXPECT_FALSE(win32_DropFiles(hwnd, POINT{5, 6}, {L"/tmp/a.png"}));
  EXPECT_EQ(RegisterDragDrop(nullptr, &target), DRAGDROP_E_INVALIDHWND);
  DestroyWindow(hwnd);
}

TEST(DataObject, TheClipboardsReadsWhatIsThereAtEachAsk) {
  IDataObject* data = nullptr;
  // Taken before the clipboard is emptied and filled, so the checks below show one object
  // following the changes instead of keeping a snapshot.
  ASSERT_EQ(OleGetClipboard(&data), S_OK);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  FORMATETC f{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  EXPECT_NE(data->QueryGetData(&f), S_OK);
  EXPECT_NE(data->GetData(&f, &m), S_OK);

  const std::wstring text = L"粘贴";
  // One extra character for the terminator; the clipboard expects movable memory, which is why it
  // is locked to be filled.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // The clipboard owns the block from here on, so the test doesn't free it.
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();
  EXPECT_EQ(data->QueryGetData(&f), S_OK);
  ASSERT_EQ(data->GetData(&f, &m), S_OK);
  EXPECT_STREQ(static_cast<const wchar_t*>(GlobalLock(m.hGlobal)), L"粘贴");
  GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);
  // Releasing also clears the handle in the struct, so it can't be used again by mistake.
  EXPECT_EQ(m.hGlobal, nullptr);
  data->Release();
}

}  // namespace
