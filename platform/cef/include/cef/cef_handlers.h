// The per-browser handlers beyond life span, load, display and request:
// context menu, keyboard, script dialogs, downloads, dragging and
// geolocation. Every callback runs on the runtime's UI thread.
#pragma once

#include <vector>

#include "cef/cef_browser.h"
#include "cef/cef_callback.h"

// ---- context menu

// The runtime's own commands; programs number theirs from MENU_ID_USER_FIRST.
enum cef_menu_id_t {
  MENU_ID_BACK = 100,
  MENU_ID_FORWARD = 101,
  MENU_ID_RELOAD = 102,
  MENU_ID_RELOAD_NOCACHE = 103,
  MENU_ID_STOPLOAD = 104,
  MENU_ID_UNDO = 110,
  MENU_ID_REDO = 111,
  MENU_ID_CUT = 112,
  MENU_ID_COPY = 113,
  MENU_ID_PASTE = 114,
  MENU_ID_DELETE = 115,
  MENU_ID_SELECT_ALL = 116,
  MENU_ID_USER_FIRST = 26500,
  MENU_ID_USER_LAST = 28500,
};

class CefMenuModel : public CefBase {
 public:
  virtual bool Clear() = 0;
  virtual int GetCount() = 0;
  virtual bool AddSeparator() = 0;
  virtual bool AddItem(int command_id, const CefString& label) = 0;
  // -1 for a separator or an index out of range.
  virtual int GetCommandIdAt(int index) = 0;
  virtual CefString GetLabelAt(int index) = 0;
  virtual bool Remove(int command_id) = 0;
};

enum cef_context_menu_type_flags_t {
  CM_TYPEFLAG_NONE = 0,
  CM_TYPEFLAG_PAGE = 1 << 0,
  CM_TYPEFLAG_FRAME = 1 << 1,
  CM_TYPEFLAG_LINK = 1 << 2,
  CM_TYPEFLAG_MEDIA = 1 << 3,
  CM_TYPEFLAG_SELECTION = 1 << 4,
  CM_TYPEFLAG_EDITABLE = 1 << 5,
};

class CefContextMenuParams : public CefBase {
 public:
  virtual int GetXCoord() = 0;
  virtual int GetYCoord() = 0;
  virtual int GetTypeFlags() = 0;
  virtual CefString GetLinkUrl() = 0;
  virtual CefString GetPageUrl() = 0;
  virtual bool IsEditable() = 0;
};

class CefRunContextMenuCallback : public CefBase {
 public:
  virtual void Continue(int command_id, int event_flags) = 0;
  virtual void Cancel() = 0;
};

class CefContextMenuHandler : public CefBase {
 public:
  // An empty model shows no menu.
  virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                   CefRefPtr<CefContextMenuParams> /*params*/, CefRefPtr<CefMenuModel> /*model*/) {}
  // True: the handler shows the menu itself and answers the callback.
  // False: the runtime pops its own menu up at the pointer.
  virtual bool RunContextMenu(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                              CefRefPtr<CefContextMenuParams> /*params*/, CefRefPtr<CefMenuModel> /*model*/,
                              CefRefPtr<CefRunContextMenuCallback> /*callback*/) {
    return false;
  }
  // True: handled; false: the runtime runs its own command of that id.
  virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                    CefRefPtr<CefContextMenuParams> /*params*/, int /*command_id*/,
                                    int /*event_flags*/) {
    return false;
  }
  virtual void OnContextMenuDismissed(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/) {}
};

// ---- keyboard

// The host's key events pass here before the page sees them (see
// CefBrowserHost::SendKeyEvent). The event's focus_on_editable_field tells
// whether a text field of the page has the focus.
using CefEventHandle = void*;

class CefKeyboardHandler : public CefBase {
 public:
  // True keeps the event from the page.
  virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> /*browser*/, const CefKeyEvent& /*event*/,
                             CefEventHandle /*os_event*/, bool* /*is_keyboard_shortcut*/) {
    return false;
  }
  virtual bool OnKeyEvent(CefRefPtr<CefBrowser> /*browser*/, const CefKeyEvent& /*event*/,
                          CefEventHandle /*os_event*/) {
    return false;
  }
};

// ---- script dialogs

enum cef_jsdialog_type_t { JSDIALOGTYPE_ALERT = 0, JSDIALOGTYPE_CONFIRM, JSDIALOGTYPE_PROMPT };
using JSDialogType = cef_jsdialog_type_t;

// Answers one page dialog, from any thread, once; a callback let go of
// unanswered answers it as cancelled, so the page never waits for good.
class CefJSDialogCallback : public CefBase {
 public:
  virtual void Continue(bool success, const CefString& user_input) = 0;
};

class CefJSDialogHandler : public CefBase {
 public:
  // True: the handler shows the dialog and answers the callback (now or
  // later); false: the runtime shows its own dialog (when *suppress is
  // false) or answers it as cancelled.
  virtual bool OnJSDialog(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*origin_url*/,
                          const CefString& /*accept_lang*/, JSDialogType /*dialog_type*/,
                          const CefString& /*message_text*/, const CefString& /*default_prompt_text*/,
                          CefRefPtr<CefJSDialogCallback> /*callback*/, bool& /*suppress_message*/) {
    return false;
  }
  virtual bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*message_text*/,
                                    bool /*is_reload*/, CefRefPtr<CefJSDialogCallback> /*callback*/) {
    return false;
  }
  virtual void OnResetDialogState(CefRefPtr<CefBrowser> /*browser*/) {}
  virtual void OnDialogClosed(CefRefPtr<CefBrowser> /*browser*/) {}
};

// ---- downloads

class CefDownloadItem : public CefBase {
 public:
  virtual bool IsValid() = 0;
  virtual bool IsInProgress() = 0;
  virtual bool IsComplete() = 0;
  virtual bool IsCanceled() = 0;
  virtual int64_t GetReceivedBytes() = 0;
  virtual CefString GetURL() = 0;
  virtual CefString GetFullPath() = 0;
  virtual CefString GetSuggestedFileName() = 0;
};

class CefBeforeDownloadCallback : public CefBase {
 public:
  // An empty path keeps the suggested name in the Documents folder.
  // show_dialog asks the user where to save first (a GTK save dialog
  // starting at download_path); cancelling it cancels the download.
  virtual void Continue(const CefString& download_path, bool show_dialog) = 0;
};

class CefDownloadItemCallback : public CefBase {
 public:
  virtual void Cancel() = 0;
};

class CefDownloadHandler : public CefBase {
 public:
  // Without a Continue the download is cancelled.
  virtual void OnBeforeDownload(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefDownloadItem> /*item*/,
                                const CefString& /*suggested_name*/,
                                CefRefPtr<CefBeforeDownloadCallback> /*callback*/) {}
  virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefDownloadItem> /*item*/,
                                 CefRefPtr<CefDownloadItemCallback> /*callback*/) {}
};

// ---- dragging

enum cef_drag_operations_mask_t {
  DRAG_OPERATION_NONE = 0,
  DRAG_OPERATION_COPY = 1,
  DRAG_OPERATION_LINK = 2,
  DRAG_OPERATION_GENERIC = 4,
  DRAG_OPERATION_PRIVATE = 8,
  DRAG_OPERATION_MOVE = 16,
  DRAG_OPERATION_DELETE = 32,
  DRAG_OPERATION_EVERY = 0x7fffffff,
};
using DragOperationsMask = int;

class CefDragData : public CefBase {
 public:
  virtual bool IsLink() = 0;
  virtual CefString GetLinkURL() = 0;
};

class CefDraggableRegion {
 public:
  CefRect bounds;
  bool draggable = false;
};

class CefDragHandler : public CefBase {
 public:
  // True refuses the drag over the page.
  virtual bool OnDragEnter(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefDragData> /*drag_data*/,
                           DragOperationsMask /*mask*/) {
    return false;
  }
  virtual void OnDraggableRegionsChanged(CefRefPtr<CefBrowser> /*browser*/,
                                         const std::vector<CefDraggableRegion>& /*regions*/) {}
};

// ---- geolocation

class CefGeolocationCallback : public CefBase {
 public:
  virtual void Continue(bool allow) = 0;
};

class CefGeolocationHandler : public CefBase {
 public:
  // True: the callback answers (now or later); false denies.
  virtual bool OnRequestGeolocationPermission(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*requesting_url*/,
                                              int /*request_id*/, CefRefPtr<CefGeolocationCallback> /*callback*/) {
    return false;
  }
  virtual void OnCancelGeolocationPermission(CefRefPtr<CefBrowser> /*browser*/, int /*request_id*/) {}
};
