// The global cookie manager over WebKit's cookie manager. Every WebKit call
// runs on the UI thread; callbacks run there too.
#include <libsoup/soup.h>

#include <cstring>

#include "cef/cef_cookie.h"
#include "cef/cef_task.h"
#include "runtime.h"

namespace cef_internal {
namespace {

// Reads, visits, adds and deletes cookies by posting tasks to the UI thread and starting
// asynchronous WebKit operations there. Cookies travel between libsoup and CEF form through small
// converters, and each WebKit callback receives its state as a heap object that it must free.
// Because the work is posted, a true return from the visiting, setting or deleting methods means
// only that the task was queued; results arrive later through the visitor or callback. One shared
// manager object serves callers, and it keeps no cookie state itself.
WebKitCookieManager* Manager() {
  WebKitWebContext* ctx = WebContext();
  if (!ctx) return nullptr;
  return webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(ctx));
}

// Milliseconds are folded into fractional seconds: 5 s and 250 ms become 5.25. GLib returns null
// for fields outside its ranges, so callers must check; otherwise they own the reference.
GDateTime* ToDateTime(const cef_time_t& t) {
  return g_date_time_new_utc(t.year, t.month, t.day_of_month, t.hour, t.minute,
                             t.second + t.millisecond / 1000.0);
}

cef_time_t FromDateTime(GDateTime* d) {
  cef_time_t t;
  if (!d) return t;
  // Converting to UTC first keeps the fields correct for a date held in another time zone. The new
  // reference is released below, while the caller's own stays untouched.
  GDateTime* u = g_date_time_to_utc(d);
  t.year = g_date_time_get_year(u);
  t.month = g_date_time_get_month(u);
  t.day_of_month = g_date_time_get_day_of_month(u);
  // GLib counts Monday as 1 up to Sunday as 7; the remainder turns Sunday into 0 and leaves the
  // other days alone.
  t.day_of_week = g_date_time_get_day_of_week(u) % 7;
  t.hour = g_date_time_get_hour(u);
  t.minute = g_date_time_get_minute(u);
  t.second = g_date_time_get_second(u);
  // Integer division drops the rest, so 250999 microseconds give 250.
  t.millisecond = g_date_time_get_microsecond(u) / 1000;
  g_date_time_unref(u);
  return t;
}

CefCookie FromSoup(SoupCookie* c) {
  CefCookie out;
  out.name = soup_cookie_get_name(c);
  out.value = soup_cookie_get_value(c);
  out.domain = soup_cookie_get_domain(c);
  out.path = soup_cookie_get_path(c);
  out.secure = soup_cookie_get_secure(c);
  out.httponly = soup_cookie_get_http_only(c);
  // A cookie without an expiry date is a session cookie and leaves has_expires unset. The date
  // still belongs to the cookie and is not released here.
  if (GDateTime* e = soup_cookie_get_expires(c)) {
    out.has_expires = true;
    out.expires = FromDateTime(e);
  }
  return out;
}

// Returns an empty string both for a URL that does not parse and for one without a host, so
// callers need a single check.
std::string HostOf(const std::string& url) {
  GUri* u = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return std::string();
  const char* h = g_uri_get_host(u);
  std::string host = h ? h : "";
  g_uri_unref(u);
  return host;
}

// A cookie may be set for its own host or a parent domain of it.
bool DomainFits(const std::string& domain, const std::string& host) {
  std::string d = domain;
  // One leading dot is ignored, so ".shop.test" and "shop.test" are judged alike.
  if (!d.empty() && d[0] == '.') d.erase(0, 1);
  if (d.empty() || host.empty()) return false;
  if (host == d) return true;
  // A matching suffix is not enough; a dot must stand just before it. For domain "shop.test" (9
  // characters), host "a.shop.test" (11) has the dot at index 1 and fits, while "notshop.test"
  // (12) has a "t" at index 2 and does not.
  return host.size() > d.size() && host.compare(host.size() - d.size(), d.size(), d) == 0 &&
         host[host.size() - d.size() - 1] == '.';
}

// Carries the visitor through WebKit's untyped callback pointer. Its reference keeps the visitor
// alive until VisitList deletes the job.
struct VisitJob {
  CefRefPtr<CefCookieVisitor> visitor;
  bool include_http_only = true;
};

// Takes ownership of both the list and the job and frees them at the end. A null list, as from an
// empty result or an error, leads to no Visit call.
void VisitList(GList* cookies, VisitJob* job) {
  WebKitCookieManager* m = Manager();
  // Filtering comes before visiting so that the index and total passed to the visitor count only
  // the cookies it will see: three cookies with one hidden give a total of 2.
  std::vector<SoupCookie*> wanted;
  for (GList* l = cookies; l; l = l->next) {
    auto* c = static_cast<SoupCookie*>(l->data);
    if (!job->include_http_only && soup_cookie_get_http_only(c)) continue;
    wanted.push_back(c);
  }
  int total = static_cast<int>(wanted.size());
  for (int i = 0; i < total; ++i) {
    bool del = false;
    bool go_on = job->visitor->Visit(FromSoup(wanted[i]), i, total, del);
    // Deletion is handled before the stop check, so a visitor can delete the current cookie and
    // end the walk in the same call.
    if (del && m) webkit_cookie_manager_delete_cookie(m, wanted[i], nullptr, nullptr, nullptr);
    if (!go_on) break;
  }
  g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  delete job;
}

class CookieManagerImpl : public CefCookieManager {
 public:
  void SetSupportedSchemes(const std::vector<CefString>&, CefRefPtr<CefCompletionCallback> cb) override {
    // WebKit keeps cookies for its standard web schemes only, which is what
    // an empty list asks for.
    if (cb) CefPostTask(TID_UI, [cb] { cb->OnComplete(); });
  }

  bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override {
    if (!visitor) return false;
    return CefPostTask(TID_UI, [visitor] {
      WebKitCookieManager* m = Manager();
      if (!m) return;
      webkit_cookie_manager_get_all_cookies(
          m, nullptr,
          [](GObject* src, GAsyncResult* res, gpointer data) {
            VisitList(webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(src), res, nullptr),
                      static_cast<VisitJob*>(data));
          },
          new VisitJob{visitor, true});
    });
  }

  bool VisitUrlCookies(const CefString& url, bool include_http_only, CefRefPtr<CefCookieVisitor> visitor) override {
    if (!visitor || url.empty()) return false;
    std::string u = url.ToString();
    return CefPostTask(TID_UI, [u, include_http_only, visitor] {
      WebKitCookieManager* m = Manager();
      if (!m) return;
      webkit_cookie_manager_get_cookies(
          m, u.c_str(), nullptr,
          [](GObject* src, GAsyncResult* res, gpointer data) {
            VisitList(webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(src), res, nullptr),
                      static_cast<VisitJob*>(data));
          },
          new VisitJob{visitor, include_http_only});
    });
  }

  bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> cb) override {
    // The host is checked before posting, so a bad URL fails at once with false and the callback
    // is not run. Later failures are reported through the callback instead.
    std::string host = HostOf(url.ToString());
    if (host.empty()) return false;
    CefCookie c = cookie;
    return CefPostTask(TID_UI, [host, c, cb] {
      WebKitCookieManager* m = Manager();
      std::string domain = c.domain.empty() ? host : c.domain.ToString();
      if (!m || c.name.empty() || !DomainFits(domain, host)) {
        if (cb) cb->OnComplete(false);
        return;
      }
      // A max age of -1 makes a session cookie. It stays one unless a valid expiry date is set
      // below.
      SoupCookie* sc = soup_cookie_new(c.name.c_str(), c.value.c_str(), domain.c_str(),
                                       c.path.empty() ? "/" : c.path.c_str(), -1);
      soup_cookie_set_secure(sc, c.secure);
      soup_cookie_set_http_only(sc, c.httponly);
      if (c.has_expires) {
        GDateTime* d = ToDateTime(c.expires);
        if (d) {
          soup_cookie_set_expires(sc, d);
          g_date_time_unref(d);
        }
      }
      // The C callback cannot capture, so the reference is moved to the heap and deleted after
      // use. Null means nobody is waiting.
      auto* keep = cb ? new CefRefPtr<CefSetCookieCallback>(cb) : nullptr;
      webkit_cookie_manager_add_cookie(
          m, sc, nullptr,
          [](GObject* src, GAsyncResult* res, gpointer data) {
            gboolean ok = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(src), res, nullptr);
            auto* k = static_cast<CefRefPtr<CefSetCookieCallback>*>(data);
            if (k) {
              (*k)->OnComplete(ok);
              delete k;
            }
          },
          keep);
      soup_cookie_free(sc);
    });
  }

  bool DeleteCookies(const CefString& url, const CefString& name, CefRefPtr<CefDeleteCookiesCallback> cb) override {
    std::string u = url.ToString(), n = name.ToString();
    return CefPostTask(TID_UI, [u, n, cb] {
      WebKitWebContext* ctx = WebContext();
      if (!ctx) return;
      auto* keep = new CefRefPtr<CefDeleteCookiesCallback>(cb);
      // An empty URL clears the whole cookie store, whatever name was given. This route yields no
      // count, so the callback receives -1.
      if (u.empty()) {
        webkit_website_data_manager_clear(
            webkit_web_context_get_website_data_manager(ctx), WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr,
            [](GObject* src, GAsyncResult* res, gpointer data) {
              webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(src), res, nullptr);
              auto* k = static_cast<CefRefPtr<CefDeleteCookiesCallback>*>(data);
              if (*k) (*k)->OnComplete(-1);
              delete k;
            },
            keep);
        return;
      }
      struct Del {
        std::string name;
        CefRefPtr<CefDeleteCookiesCallback> cb;
      };
      // The URL route passes its own Del object, which holds the callback too, so this holder is
      // released first.
      delete keep;
      webkit_cookie_manager_get_cookies(
          Manager(), u.c_str(), nullptr,
          [](GObject* src, GAsyncResult* res, gpointer data) {
            auto* d = static_cast<Del*>(data);
            GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(src), res, nullptr);
            int count = 0;
            for (GList* l = list; l; l = l->next) {
              auto* c = static_cast<SoupCookie*>(l->data);
              // An empty name matches every cookie returned for the URL.
              if (!d->name.empty() && d->name != soup_cookie_get_name(c)) continue;
              webkit_cookie_manager_delete_cookie(WEBKIT_COOKIE_MANAGER(src), c, nullptr, nullptr, nullptr);
              // Counts deletions requested; their individual outcomes are not awaited.
              ++count;
            }
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            if (d->cb) d->cb->OnComplete(count);
            delete d;
          },
          new Del{n, cb});
    });
  }

  bool FlushStore(CefRefPtr<CefCompletionCallback> cb) override {
    // With a callback, the result tells whether its task could be posted; without one, nothing is
    // posted.
    if (cb) return CefPostTask(TID_UI, [cb] { cb->OnComplete(); });
    return true;
  }

  IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

}  // namespace
}  // namespace cef_internal

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(CefRefPtr<CefCompletionCallback> callback) {
  // Posting fails when the runtime is not running: no manager then.
  static CefRefPtr<CefCookieManager> manager = new cef_internal::CookieManagerImpl();
  // The task is posted even without a callback, because the post itself tests whether the runtime
  // is running.
  bool running = CefPostTask(TID_UI, [callback] {
    if (callback) callback->OnComplete();
  });
  return running ? manager : nullptr;
}

CefRefPtr<CefCookieManager> cef_cookie_manager_get_global_manager(CefRefPtr<CefCompletionCallback> callback) {
  return CefCookieManager::GetGlobalManager(callback);
}
