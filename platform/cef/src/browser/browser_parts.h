// The small runtime objects that browser.cpp hands to the handlers: menu
// model and parameters, certificate facts, drag data, download items.
#pragma once

#include <webkit2/webkit2.h>

#include <mutex>
#include <string>
#include <vector>

#include "cef/cef_client.h"

namespace cef_internal {

// Plain in-memory value objects that carry facts about menus, page hits, certificates, drags and
// downloads through the CEF interfaces. The menu model is the one that can change after
// construction; the others take their values in the constructor and their getters return what was
// stored. The classes are reference counted and hold no lock of their own.
class MenuModel : public CefMenuModel {
 public:
  struct Item {
    int id = -1;  // -1: separator
    std::string label;
  };
  bool Clear() override {
    items_.clear();
    return true;
  }
  int GetCount() override { return static_cast<int>(items_.size()); }
  bool AddSeparator() override {
    items_.push_back(Item{});
    return true;
  }
  bool AddItem(int command_id, const CefString& label) override {
    // Negative ids are refused because -1 marks a separator in the list.
    if (command_id < 0) return false;
    items_.push_back(Item{command_id, label.ToString()});
    return true;
  }
  // Gives -1 both for a separator and for an index out of range, so callers must compare with
  // GetCount() to tell them apart. With two entries, index 2 gives -1.
  int GetCommandIdAt(int index) override {
    return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)].id : -1;
  }
  CefString GetLabelAt(int index) override {
    return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)].label : std::string();
  }
  // Erases the first entry with this id and returns at once, since the erase invalidates the
  // iterator. A second entry with the same id stays.
  bool Remove(int command_id) override {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->id == command_id) {
        items_.erase(it);
        return true;
      }
    }
    return false;
  }
  // This is a reference into the model, so Clear, Remove or an add can invalidate iterators and
  // element references taken from it.
  const std::vector<Item>& items() const { return items_; }

 private:
  std::vector<Item> items_;
  IMPLEMENT_REFCOUNTING(MenuModel);
};

class ContextMenuParams : public CefContextMenuParams {
 public:
  ContextMenuParams(int x, int y, int flags, std::string link, std::string page)
      : x_(x), y_(y), flags_(flags), link_(std::move(link)), page_(std::move(page)) {}
  int GetXCoord() override { return x_; }
  int GetYCoord() override { return y_; }
  int GetTypeFlags() override { return flags_; }
  CefString GetLinkUrl() override { return link_; }
  CefString GetPageUrl() override { return page_; }
  // Derived from the type flags, so it cannot disagree with GetTypeFlags().
  bool IsEditable() override { return (flags_ & CM_TYPEFLAG_EDITABLE) != 0; }

 private:
  int x_, y_, flags_;
  std::string link_, page_;
  IMPLEMENT_REFCOUNTING(ContextMenuParams);
};

class Certificate : public CefX509Certificate {
 public:
  Certificate(std::string subject, std::string issuer) : subject_(std::move(subject)), issuer_(std::move(issuer)) {}
  CefString GetSubjectName() override { return subject_; }
  CefString GetIssuerName() override { return issuer_; }

 private:
  std::string subject_, issuer_;
  IMPLEMENT_REFCOUNTING(Certificate);
};

class SSLInfo : public CefSSLInfo {
 public:
  // Shares ownership of the certificate, which therefore lives at least as long as this object. A
  // null certificate is handed back as null.
  SSLInfo(int status, CefRefPtr<CefX509Certificate> cert) : status_(status), cert_(cert) {}
  int GetCertStatus() override { return status_; }
  CefRefPtr<CefX509Certificate> GetX509Certificate() override { return cert_; }

 private:
  int status_;
  CefRefPtr<CefX509Certificate> cert_;
  IMPLEMENT_REFCOUNTING(SSLInfo);
};

class DragData : public CefDragData {
 public:
  DragData(bool link, std::string url) : link_(link), url_(std::move(url)) {}
  bool IsLink() override { return link_; }
  CefString GetLinkURL() override { return url_; }

 private:
  bool link_;
  std::string url_;
  IMPLEMENT_REFCOUNTING(DragData);
};

// A snapshot of one download's facts, taken on the UI thread.
class DownloadItem : public CefDownloadItem {
 public:
  explicit DownloadItem(WebKitDownload* d, const std::string& suggested) : suggested_(suggested) {
    WebKitURIRequest* req = webkit_download_get_request(d);
    // Either pointer may be null, and a std::string must not be built from null, so the URL falls
    // back to empty.
    const char* u = req ? webkit_uri_request_get_uri(req) : nullptr;
    url_ = u ? u : "";
    const char* dest = webkit_download_get_destination(d);
    if (dest) {
      // The destination is treated as a file URI and turned into a local path, where an escaped
      // %20 becomes a space. When the conversion fails, path_ stays empty; g_free accepts the
      // null.
      gchar* path = g_filename_from_uri(dest, nullptr, nullptr);
      if (path) path_ = path;
      g_free(path);
    }
    received_ = static_cast<int64_t>(webkit_download_get_received_data_length(d));
  }
  bool IsValid() override { return true; }
  bool IsInProgress() override { return true; }
  bool IsComplete() override { return false; }
  bool IsCanceled() override { return false; }
  int64_t GetReceivedBytes() override { return received_; }
  CefString GetURL() override { return url_; }
  CefString GetFullPath() override { return path_; }
  CefString GetSuggestedFileName() override { return suggested_; }

 private:
  std::string url_, path_, suggested_;
  int64_t received_ = 0;
  IMPLEMENT_REFCOUNTING(DownloadItem);
};

}  // namespace cef_internal
