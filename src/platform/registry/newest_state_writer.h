// Writes to disk that must not hold up the thread that asks for them (a sync on a busy disk takes
// from 100 ms to seconds): they run on a thread of their own, and only the newest state waits to be
// written (a write overtaken before its turn never runs). Every way out waits for what was asked:
// the owner's end (bounded), Flush, and FlushAll for ends that skip the owners' destructors.
// Created, fed and destroyed on one thread; the tasks run on the writer's.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

class NewestStateWriter {
public:
  using Task = std::function<void()>;

  NewestStateWriter();
  // Waits for what was asked up to kEndWaitMs; a thread stuck in the file system is left behind
  // (its tasks hold nothing of the owner's).
  ~NewestStateWriter();
  NewestStateWriter(const NewestStateWriter&) = delete;
  NewestStateWriter& operator=(const NewestStateWriter&) = delete;

  // Runs task in place of the write still waiting, if any (which then never runs).
  void Write(Task task);
  // Runs task before the write still waiting (a read that writes asked after it must not overtake).
  void RunFirst(Task task);
  // Waits until everything asked has run, up to waitMs; answers whether it has.
  bool Flush(int waitMs);

  // Flushes every writer of the process within one deadline of waitMs; answers whether all are
  // done. Any thread (not a signal handler).
  static bool FlushAll(int waitMs);
  // Whether any writer of the process has a task not yet done. Safe in a signal handler.
  static bool AnyWaiting();

  static constexpr int kEndWaitMs = 1000;
  // What an end that cannot wait long (the process is leaving) gives the writes still waiting.
  static constexpr int kLastWritesMs = 500;

private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;
  // Tasks asked and not yet done, over every writer.
  static std::atomic<int> s_waiting;
  static_assert(std::atomic<int>::is_always_lock_free);
};
