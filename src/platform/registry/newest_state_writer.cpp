/*
 * Runs queued tasks on one detached thread per writer. Write and RunFirst place tasks in a Shared
 * block under its mutex; Run takes the first queue's tasks before the one pending write, runs each
 * with the mutex released, then wakes WaitIdle. The thread holds its own shared_ptr to Shared, so
 * it can outlive the writer.
 */
#include "platform/registry/newest_state_writer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct NewestStateWriter::Shared {
  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      // Tasks are looked for before ending takes effect, so what is queued at the owner's end
      // still runs before the thread returns.
      changed.wait(lock, [&] { return ending || !first.empty() || write; });
      Task task;
      if (!first.empty()) {
        task = std::move(first.front());
        first.pop_front();
      } else if (write) {
        task = std::move(*write);
        write.reset();
      } else {
        return;  // ending, and nothing is left to do
      }
      busy = true;
      lock.unlock();
      task();
      // Counted down only after the task returns, so AnyWaiting stays true while it runs.
      --s_waiting;
      lock.lock();
      busy = false;
      idle.notify_all();
    }
  }

  // Under mutex: the thread is started with the first task.
  void StartOnce(const std::shared_ptr<Shared>& self) {
    if (started) return;
    started = true;
    std::thread([self] { self->Run(); }).detach();
  }

  bool WaitIdle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    // busy matters here: a running task has already left the queue.
    return idle.wait_until(lock, deadline, [&] { return !busy && first.empty() && !write; });
  }

  std::mutex mutex;
  std::condition_variable changed, idle;
  std::deque<Task> first;
  std::optional<Task> write;
  bool started = false;  // the thread runs (started on the first task)
  bool busy = false;
  bool ending = false;

  // The writers alive, for FlushAll.
  static std::mutex s_allMutex;
  static std::vector<std::shared_ptr<Shared>> s_all;
};

std::atomic<int> NewestStateWriter::s_waiting{0};
std::mutex NewestStateWriter::Shared::s_allMutex;
std::vector<std::shared_ptr<NewestStateWriter::Shared>> NewestStateWriter::Shared::s_all;

NewestStateWriter::NewestStateWriter() : m_shared(std::make_shared<Shared>()) {
  const std::lock_guard lock(Shared::s_allMutex);
  Shared::s_all.push_back(m_shared);
}

NewestStateWriter::~NewestStateWriter() {
  // Must come before the lock below, since WaitIdle takes the same mutex.
  Flush(kEndWaitMs);
  {
    const std::lock_guard lock(Shared::s_allMutex);
    std::erase(Shared::s_all, m_shared);
  }
  const std::lock_guard lock(m_shared->mutex);
  m_shared->ending = true;
  m_shared->changed.notify_all();
}

void NewestStateWriter::Write(Task task) {
  const std::lock_guard lock(m_shared->mutex);
  // Two writes asked before the thread wakes count as 1, matching the single run that follows.
  if (!m_shared->write) ++s_waiting;  // else it takes the place of one counted already
  m_shared->write = std::move(task);
  m_shared->StartOnce(m_shared);
  m_shared->changed.notify_all();
}

void NewestStateWriter::RunFirst(Task task) {
  const std::lock_guard lock(m_shared->mutex);
  ++s_waiting;
  m_shared->first.push_back(std::move(task));
  m_shared->StartOnce(m_shared);
  m_shared->changed.notify_all();
}

bool NewestStateWriter::Flush(int waitMs) {
  return m_shared->WaitIdle(std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs));
}

bool NewestStateWriter::FlushAll(int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  std::vector<std::shared_ptr<Shared>> all;
  {
    const std::lock_guard lock(Shared::s_allMutex);
    // Copied so that writers can be created and destroyed during the wait.
    all = Shared::s_all;
  }
  bool done = true;
  // WaitIdle stands left of &&, so a writer that timed out does not keep the later ones from being
  // asked.
  for (const std::shared_ptr<Shared>& writer : all) done = writer->WaitIdle(deadline) && done;
  return done;
}

bool NewestStateWriter::AnyWaiting() { return s_waiting.load() > 0; }
