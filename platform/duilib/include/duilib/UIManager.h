// The paint manager: one per kit window. Lays out and paints the control
// tree into an off-screen frame, turns window messages into control events
// and notifications, and keeps the window's fonts, images, timers and
// option groups. The resource instance and skin archive are per module.
#pragma once

#include "duilib/UIDefine.h"

#include <map>
#include <memory>

namespace DuiLib {

class CShadowUI;

struct TFontInfo {
  HFONT hFont = nullptr;
  CDuiString sFontName;
  int iSize = 0;
  bool bBold = false;
  bool bUnderline = false;
  bool bItalic = false;
  TEXTMETRIC tm{};
};

// A decoded picture: a 32-bit premultiplied DIB.
struct TImageInfo {
  HBITMAP hBitmap = nullptr;
  LPBYTE pBits = nullptr;
  int nX = 0;
  int nY = 0;
  bool bAlpha = false;
  DWORD dwMask = 0;
  CDuiString sResType;
};

enum UILIB_RESOURCETYPE { UILIB_FILE = 1, UILIB_ZIP, UILIB_RESOURCE, UILIB_ZIPRESOURCE };

class CPaintManagerUI {
 public:
  // The addition the drawing windows rely on: a hook into every paint.
  class CPaintManagerUI_PaintCallBack {
   public:
    virtual ~CPaintManagerUI_PaintCallBack() = default;
    // The off-screen frame: after the controls for layered windows, before
    // them for the others.
    virtual void OnPaintCallBack(HDC* hdc, int cx, int cy) = 0;
    // While NeedFlashBkImage is set: the finished frame, instead of the kit
    // copying it to the window. The flag is cleared afterwards.
    virtual void OnFlashBkImage(HDC* window_dc, HDC frame_dc, HBITMAP frame_bitmap, int cx, int cy) = 0;
  };

  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  void Init(HWND hWnd, LPCTSTR pstrName = nullptr);
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  void NeedUpdate();
  void Invalidate();
  void Invalidate(RECT& rcItem);

  LPCTSTR GetName() const { return m_sName; }
  HDC GetPaintDC() const { return m_hDcOffscreen; }
  HWND GetPaintWindow() const { return m_hWndPaint; }
  POINT GetMousePos() const { return m_ptLastMousePos; }
  SIZE GetClientSize() const;
  SIZE GetInitSize() const { return m_szInitWindowSize; }
  void SetInitSize(int cx, int cy);
  RECT& GetSizeBox() { return m_rcSizeBox; }
  void SetSizeBox(RECT& rcSizeBox) { m_rcSizeBox = rcSizeBox; }
  RECT& GetCaptionRect() { return m_rcCaption; }
  void SetCaptionRect(RECT& rcCaption) { m_rcCaption = rcCaption; }
  SIZE GetRoundCorner() const { return m_szRoundCorner; }
  void SetRoundCorner(int cx, int cy);
  SIZE GetMinInfo() const { return m_szMinWindow; }
  void SetMinInfo(int cx, int cy);
  SIZE GetMaxInfo() const { return m_szMaxWindow; }
  void SetMaxInfo(int cx, int cy);
  bool IsShowUpdateRect() const { return false; }
  // Constant alpha of the whole window (layered windows).
  void SetTransparent(int nOpacity);
  void SetOpacity(BYTE nOpacity) { SetTransparent(nOpacity); }
  BYTE GetOpacity() const { return m_nOpacity; }
  void SetBackgroundTransparent(bool bTrans) { m_bAlphaBackground = bTrans; }
  bool IsBackgroundTransparent() const { return m_bAlphaBackground; }
  void SetLayered(bool bLayered);
  bool IsLayered() const { return m_bLayered; }
  // The shadow the layout's window attributes describe, made on first use.
  CShadowUI* GetShadow();

  // Per module: every window of a deliverable shares its instance and skin.
  static HINSTANCE GetInstance();
  static void SetInstance(HINSTANCE hInst);
  static CDuiString GetInstancePath();
  static const CDuiString& GetResourcePath();
  static void SetResourcePath(LPCTSTR pStrPath);
  static const CDuiString& GetResourceZip();
  static bool IsCachedResourceZip() { return true; }
  static void SetResourceZip(LPVOID pVoid, unsigned int len);
  static void SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip = false);
  // The module's archive from its "ZIP" resource, unless one is set already
  // (objects that read the skin before their first window). False when
  // there is none.
  static bool LoadResourceZip(LPCTSTR resource_id);
  static void SetResourceType(int nType) { s_resourceType() = nType; }
  static int GetResourceType() { return s_resourceType(); }
  // A file of the skin: from the archive when one is set, else from the
  // resource path. False when it is missing.
  static bool LoadSkinFile(LPCTSTR name, std::vector<BYTE>* out);

  static void MessageLoop();
  static bool TranslateMessage(const LPMSG pMsg);
  static void Term();

  // Fonts: ids from the layout; -1 is the default font.
  DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
  void SetDefaultDisabledColor(DWORD dwColor) { m_dwDefaultDisabledColor = dwColor; }
  DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
  void SetDefaultFontColor(DWORD dwColor) { m_dwDefaultFontColor = dwColor; }
  TFontInfo* GetDefaultFontInfo();
  void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  HFONT AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  HFONT GetFont(int id);
  TFontInfo* GetFontInfo(int id);
  int GetCustomFontCount() const { return static_cast<int>(m_fonts.size()); }
  void RemoveAllFonts();

  const TImageInfo* GetImage(LPCTSTR bitmap);
  const TImageInfo* GetImageEx(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
  const TImageInfo* AddImage(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
  bool RemoveImage(LPCTSTR bitmap);
  void RemoveAllImages();

  void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
  LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;
  void AddWindowCustomAttribute(LPCTSTR pstrName, LPCTSTR pstrAttr);
  LPCTSTR GetWindowCustomAttribute(LPCTSTR pstrName) const;

  bool AttachDialog(CControlUI* pControl);
  bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
  void ReapObjects(CControlUI* pControl);

  bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
  std::vector<CControlUI*>* GetOptionGroup(LPCTSTR pStrGroupName);
  void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
  void RemoveAllOptionGroups();

  CControlUI* GetFocus() const { return m_pFocus; }
  void SetFocus(CControlUI* pControl, bool bFocusWnd = true);
  void SetFocusNeeded(CControlUI* pControl);
  bool SetNextTabControl(bool bForward = true);

  bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
  bool KillTimer(CControlUI* pControl, UINT nTimerID);
  void KillTimer(CControlUI* pControl);
  void RemoveAllTimers();

  void SetCapture();
  void ReleaseCapture();
  bool IsCaptured() const { return m_bMouseCapture; }

  bool AddNotifier(INotifyUI* pControl);
  bool RemoveNotifier(INotifyUI* pControl);
  void SendNotify(TNotifyUI& Msg, bool bAsync = false);
  void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                  bool bAsync = false);

  bool AddPreMessageFilter(IMessageFilterUI* pFilter);
  bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
  bool AddMessageFilter(IMessageFilterUI* pFilter);
  bool RemoveMessageFilter(IMessageFilterUI* pFilter);
  bool AddPostPaint(CControlUI* pControl);
  bool RemovePostPaint(CControlUI* pControl);
  void AddDelayedCleanup(CControlUI* pControl);
  bool AddTranslateAccelerator(ITranslateAccelerator* pTranslateAccelerator);
  bool RemoveTranslateAccelerator(ITranslateAccelerator* pTranslateAccelerator);
  bool TranslateAccelerator(LPMSG pMsg);

  CControlUI* GetRoot() const { return m_pRoot; }
  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindControl(LPCTSTR pstrName) const;
  CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
  CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;
  CControlUI* FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex = 0);

  void SetCallBack(CPaintManagerUI_PaintCallBack* pCallBack) { m_pPaintCallBack = pCallBack; }
  // One-shot: the next frame goes to the callback's second operation.
  void NeedFlashBkImage() { m_bNeedFlashBkImage = true; }

  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

  // Lays out now when needed (tests and tools read positions without a paint).
  void UpdateLayout();
  // Paints the whole frame into the window now.
  void PaintNow();

 private:
  struct TimerInfo {
    CControlUI* pSender;
    UINT nLocalID;
    UINT_PTR uWinTimer;
    bool bKilled;
  };
  static CControlUI* CALLBACK __FindControlFromNameHash(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK __DropControlFromNameHash(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK __FindControlFromPoint(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK __FindControlFromUpdate(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK __FindControlsFromClass(CControlUI* pThis, LPVOID pData);
  static int& s_resourceType();
  void Paint(const RECT& rcPaint);
  void ApplyRoundCorner();
  void EnsureOffscreen(int cx, int cy);
  void DispatchMouse(int type, WPARAM wParam, LPARAM lParam);
  void SetHot(CControlUI* control, POINT pt, WPARAM wParam);

  CDuiString m_sName;
  HWND m_hWndPaint = nullptr;
  HDC m_hDcOffscreen = nullptr;
  HBITMAP m_hbmpOffscreen = nullptr;
  HGDIOBJ m_hbmpOld = nullptr;
  LPBYTE m_pOffscreenBits = nullptr;
  SIZE m_szOffscreen{0, 0};
  CControlUI* m_pRoot = nullptr;
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pEventHover = nullptr;
  CControlUI* m_pEventClick = nullptr;
  CControlUI* m_pEventKey = nullptr;
  WPARAM m_chHighSurrogate = 0;  // the first half of a character above U+FFFF
  POINT m_ptLastMousePos{-1, -1};
  SIZE m_szMinWindow{0, 0};
  SIZE m_szMaxWindow{0, 0};
  SIZE m_szInitWindowSize{0, 0};
  RECT m_rcSizeBox{0, 0, 0, 0};
  SIZE m_szRoundCorner{0, 0};
  RECT m_rcCaption{0, 0, 0, 0};
  BYTE m_nOpacity = 255;
  bool m_bLayered = false;
  bool m_bAlphaBackground = false;
  bool m_bUpdateNeeded = false;
  bool m_bFocusNeeded = false;
  bool m_bMouseCapture = false;
  bool m_bFirstLayout = true;
  bool m_bNeedFlashBkImage = false;
  CPaintManagerUI_PaintCallBack* m_pPaintCallBack = nullptr;
  std::unique_ptr<CShadowUI> m_pShadow;
  std::vector<INotifyUI*> m_aNotifiers;
  std::vector<TimerInfo> m_aTimers;
  UINT_PTR m_uNextTimer = 0x1000;
  std::vector<IMessageFilterUI*> m_aPreMessageFilters;
  std::vector<IMessageFilterUI*> m_aMessageFilters;
  unsigned m_nFilterEdits = 0;  // removals, for the filter walk
  std::vector<CControlUI*> m_aPostPaintControls;
  std::vector<CControlUI*> m_aDelayedCleanup;
  std::vector<TNotifyUI> m_aAsyncNotify;
  std::vector<ITranslateAccelerator*> m_aTranslateAccelerator;
  std::map<std::wstring, CControlUI*> m_mNameHash;
  std::map<std::wstring, std::vector<CControlUI*>> m_mOptionGroup;
  std::map<std::wstring, std::wstring> m_DefaultAttrHash;
  std::map<std::wstring, std::wstring> m_mWindowCustomAttrHash;
  std::map<int, TFontInfo> m_fonts;
  TFontInfo m_DefaultFontInfo;
  std::map<std::wstring, TImageInfo*> m_mImageHash;
  DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;
  DWORD m_dwDefaultFontColor = 0xFF000000;
  std::vector<CControlUI*> m_aFoundControls;
};

// Drawing helpers over GDI: colours, pictures with 9-grid corners, text.
class CRenderEngine {
 public:
  static TImageInfo* LoadImage(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
  static TImageInfo* LoadImageFromMemory(const BYTE* data, size_t size, DWORD mask = 0);
  static void FreeImage(TImageInfo* bitmap, bool bDelete = true);
  static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
  static void DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical, int nSteps);
  static void DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
  static void DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
  static void DrawImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint, const RECT& rcBmpPart,
                        const RECT& rcCorners, bool alphaChannel, BYTE uFade = 255, bool hole = false,
                        bool xtiled = false, bool ytiled = false);
  // An image string: a file name or "file='..' source='..' corner='..' dest='..' fade='..'".
  static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                              LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr);
  static void DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                       int iFont, UINT uStyle);
  static SIZE GetTextSize(HDC hDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle);
  // Entries of a zip archive in memory: (name, bytes); empty entries,
  // entries that fail to unpack and entries that claim more than
  // kMaxUnzipEntrySize unpacked (logged) are left out. False when the
  // archive does not open.
  static constexpr size_t kMaxUnzipEntrySize = size_t{200} << 20;
  static bool UnZipFile2Buffer(const BYTE* data, size_t size,
                               std::vector<std::pair<std::wstring, std::vector<BYTE>>>* entries);
};

}  // namespace DuiLib
