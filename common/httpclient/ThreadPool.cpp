#include "common/httpclient/ThreadPool.h"

ThreadPool::ThreadPool(int count) { Resize(count); }

ThreadPool::~ThreadPool() { Stop(true); }

int ThreadPool::Size() const {
  std::lock_guard<std::mutex> lock(control_mutex_);
  return static_cast<int>(threads_.size());
}

void ThreadPool::Resize(int count) {
  if (count < 0) count = 0;
  std::vector<std::unique_ptr<std::thread>> removed;
  {
    std::lock_guard<std::mutex> lock(control_mutex_);
    if (is_done_ || is_stop_) return;
    int old_count = static_cast<int>(threads_.size());
    if (count >= old_count) {
      for (int i = old_count; i < count; ++i) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        flags_.push_back(flag);
        threads_.push_back(std::make_unique<std::thread>(&ThreadPool::Work, this, i, flag));
      }
      return;
    }
    for (int i = old_count - 1; i >= count; --i) {
      *flags_[i] = true;
      removed.push_back(std::move(threads_[i]));
    }
    threads_.resize(count);
    flags_.resize(count);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cv_.notify_all();
  }
  // Joined outside the control lock: a removed worker may still be running
  // a task that asks for the pool's size.
  for (auto& thread : removed) thread->join();
}

void ThreadPool::Enqueue(std::unique_ptr<Task> task) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.push_back(std::move(task));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  cv_.notify_one();
}

bool ThreadPool::Take(std::unique_ptr<Task>* task) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (queue_.empty()) return false;
  *task = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void ThreadPool::ClearQueue() {
  std::deque<std::unique_ptr<Task>> dropped;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    dropped.swap(queue_);
  }
  // Freed outside the lock: a task's captures may post to this pool when
  // they are destroyed.
}

void ThreadPool::Work(int index, std::shared_ptr<std::atomic<bool>> flag) {
  std::unique_ptr<Task> task;
  bool has_task = Take(&task);
  for (;;) {
    while (has_task) {
      // The packaged task keeps any exception for the dropped future.
      (*task)(index);
      task.reset();
      if (*flag) return;
      has_task = Take(&task);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] {
      has_task = Take(&task);
      return has_task || is_done_ || *flag;
    });
    if (!has_task) return;
  }
}

void ThreadPool::Stop(bool wait) {
  std::vector<std::unique_ptr<std::thread>> threads;
  {
    std::lock_guard<std::mutex> lock(control_mutex_);
    if (wait) {
      if (is_done_ || is_stop_) return;
      is_done_ = true;
    } else {
      if (is_stop_) return;
      is_stop_ = true;
      for (auto& flag : flags_) *flag = true;
      ClearQueue();
    }
    threads.swap(threads_);
    flags_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cv_.notify_all();
  }
  for (auto& thread : threads) thread->join();
  // Tasks left behind when the pool had no workers.
  ClearQueue();
}
