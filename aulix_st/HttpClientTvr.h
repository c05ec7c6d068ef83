// The classroom's two HTTP clients and the broadcasters that hand their
// answers to every listener. A broadcast holds the list's mutex for the
// whole walk, so a listener removed on another thread gets no callback
// after RemoveDelegate returns; listeners must not add or remove
// themselves from inside a callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "common/httpclient/httpclientDll.h"

// Made by CreateAulix with eight workers each; requests posted to them
// are theirs.
extern httpclientDll::HttpClientDll* RequestClient;
extern httpclientDll::HttpClientDll* DownloadClient;

namespace aulix_detail {

// The list and its lock shared by both broadcasters.
template <typename Listener>
class ListenerList {
 public:
  void Add(Listener* listener);
  void Remove(Listener* listener);
  template <typename Call>
  void Broadcast(Call call);

 private:
  std::list<Listener*> listeners_;
  std::mutex mutex_;
  std::atomic<std::thread::id> broadcasting_{};  // written under mutex_
};

}  // namespace aulix_detail

class HttpClientTvr : public httpclientDll::HttpClientDll::Delegate {
 public:
  class Delegate {
   public:
    virtual void OnHttpResponse(httpclientDll::Response response) { (void)response; }
    virtual ~Delegate() = default;
  };

  static HttpClientTvr* GetInstance();
  void AddDelegate(Delegate* listener);
  void RemoveDelegate(Delegate* listener);

  void OnResponse(httpclientDll::Response response) override;

 private:
  aulix_detail::ListenerList<Delegate> list_;
};

class HttpDownLoader : public httpclientDll::HttpClientDll::Delegate {
 public:
  class Delegate {
   public:
    virtual void OnDownloadProgress(const httpclientDll::Request& request, int64_t total, int64_t now) {
      (void)request, (void)total, (void)now;
    }
    virtual void OnDownloadComplete(const httpclientDll::Response& response) { (void)response; }
    virtual ~Delegate() = default;
  };

  static HttpDownLoader* GetInstance();
  void AddDelegate(Delegate* listener);
  void RemoveDelegate(Delegate* listener);

  void OnResponse(httpclientDll::Response response) override;
  void OnDownloadProgress(httpclientDll::Request request, double total, double now) override;

 private:
  aulix_detail::ListenerList<Delegate> list_;
};
