/*
 * Fans each HTTP answer or progress report out to the registered listeners, on the thread that
 * delivers it. Both broadcasters are single instances that wrap a ListenerList; its Broadcast
 * calls the listeners one after another under the mutex, so a slow listener delays the others and
 * blocks Add and Remove.
 */
#include "HttpClientTvr.h"

#include <cassert>

httpclientDll::HttpClientDll* RequestClient = nullptr;
httpclientDll::HttpClientDll* DownloadClient = nullptr;

namespace aulix_detail {

// The mutex is not recursive: a change from inside a callback would hang,
// so it is caught before the lock.
template <typename Listener>
void ListenerList<Listener>::Add(Listener* listener) {
  // The negated string literal is false, so it changes nothing in the test and only puts its text
  // into the assertion message.
  assert(broadcasting_.load() != std::this_thread::get_id() || !"listener added inside its broadcast");
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.push_back(listener);
}

template <typename Listener>
void ListenerList<Listener>::Remove(Listener* listener) {
  assert(broadcasting_.load() != std::this_thread::get_id() || !"listener removed inside its broadcast");
  std::lock_guard<std::mutex> lock(mutex_);
  // Drops every entry equal to the pointer: a listener added twice is called twice, yet one Remove
  // ends both.
  listeners_.remove(listener);
}

template <typename Listener>
template <typename Call>
void ListenerList<Listener>::Broadcast(Call call) {
  std::lock_guard<std::mutex> lock(mutex_);
  broadcasting_ = std::this_thread::get_id();
  for (Listener* listener : listeners_) call(listener);
  // The default id equals no running thread, so Add and Remove pass their check again.
  broadcasting_ = std::thread::id();
}

}  // namespace aulix_detail

namespace {

// A negative or NaN count fails the comparison and becomes 0; 1536.7 becomes 1536.
int64_t ByteCount(double value) { return value > 0 ? static_cast<int64_t>(value) : 0; }

}  // namespace

HttpClientTvr* HttpClientTvr::GetInstance() {
  static HttpClientTvr instance;
  return &instance;
}

void HttpClientTvr::AddDelegate(Delegate* listener) { list_.Add(listener); }
void HttpClientTvr::RemoveDelegate(Delegate* listener) { list_.Remove(listener); }

void HttpClientTvr::OnResponse(httpclientDll::Response response) {
  list_.Broadcast([&response](Delegate* listener) { listener->OnHttpResponse(response); });
}

HttpDownLoader* HttpDownLoader::GetInstance() {
  static HttpDownLoader instance;
  return &instance;
}

void HttpDownLoader::AddDelegate(Delegate* listener) { list_.Add(listener); }
void HttpDownLoader::RemoveDelegate(Delegate* listener) { list_.Remove(listener); }

void HttpDownLoader::OnResponse(httpclientDll::Response response) {
  list_.Broadcast([&response](Delegate* listener) { listener->OnDownloadComplete(response); });
}

void HttpDownLoader::OnDownloadProgress(httpclientDll::Request request, double total, double now) {
  int64_t total_bytes = ByteCount(total), now_bytes = ByteCount(now);
  list_.Broadcast([&](Delegate* listener) { listener->OnDownloadProgress(request, total_bytes, now_bytes); });
}
