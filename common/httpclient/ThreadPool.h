// A fixed set of worker threads running queued tasks first in, first out.
// Each task receives the index of the worker that runs it. The pool owns its
// threads and joins every one of them: on Stop, on shrinking and at
// destruction.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

class ThreadPool {
 public:
  explicit ThreadPool(int count);
  // Stop with waiting: every queued task runs first.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Adds workers, or ends and joins the highest ones after their current
  // task. Nothing once the pool is stopping. Must not be called from a task
  // of this pool when it shrinks (a worker cannot join itself).
  void Resize(int count);
  int Size() const;

  // Queues f(worker_index, args...). The future carries the result or the
  // exception; dropping it is fine.
  template <class F, class... Args>
  auto Push(F&& f, Args&&... args) -> std::future<std::invoke_result_t<std::decay_t<F>, int, std::decay_t<Args>...>> {
    using R = std::invoke_result_t<std::decay_t<F>, int, std::decay_t<Args>...>;
    auto task = std::make_shared<std::packaged_task<R(int)>>(
        [f = std::forward<F>(f), tuple = std::make_tuple(std::forward<Args>(args)...)](int index) mutable -> R {
          return std::apply([&](auto&... a) -> R { return f(index, std::move(a)...); }, tuple);
        });
    std::future<R> future = task->get_future();
    Enqueue(std::make_unique<Task>([task](int index) { (*task)(index); }));
    return future;
  }

  // Deletes every queued task without running it.
  void ClearQueue();

  // wait true: the workers finish the queue, then end. wait false: each
  // ends after its current task and the queue is dropped. Either way this
  // returns once every worker has been joined; later calls do nothing.
  // Must not be called from a task of this pool.
  void Stop(bool wait);

 private:
  using Task = std::function<void(int)>;

  void Enqueue(std::unique_ptr<Task> task);
  bool Take(std::unique_ptr<Task>* task);
  void Work(int index, std::shared_ptr<std::atomic<bool>> flag);

  // Guards threads_ and flags_ against Resize and Stop racing each other.
  mutable std::mutex control_mutex_;
  std::vector<std::unique_ptr<std::thread>> threads_;
  std::vector<std::shared_ptr<std::atomic<bool>>> flags_;

  std::mutex queue_mutex_;
  std::deque<std::unique_ptr<Task>> queue_;

  std::atomic<bool> is_done_{false};
  std::atomic<bool> is_stop_{false};

  std::mutex mutex_;
  std::condition_variable cv_;
};
