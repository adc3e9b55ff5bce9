#include "playback/session_writer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct SessionWriter::Shared {
  explicit Shared(QString folder) : store(std::move(folder)) {}

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return ending || load || write; });
      if (load) {
        LoadDone done = std::move(*load);
        load.reset();
        busy = true;
        lock.unlock();
        QString damage;
        std::optional<Session> session = store.Load(&damage);
        done(std::move(session), damage);
        lock.lock();
      } else if (write) {
        Job job = std::move(*write);
        write.reset();
        busy = true;
        lock.unlock();
        if (job.songs) store.SaveList(*job.songs, job.place);
        else store.SavePlace(job.place);
        lock.lock();
      } else {
        return;  // ending, and nothing is left to do
      }
      busy = false;
      idle.notify_all();
    }
  }

  struct Job {
    std::optional<QList<PlaylistEntry>> songs;
    SessionPlace place;
  };
  SessionStore store;  // the writer thread's alone
  std::mutex mutex;
  std::condition_variable changed, idle;
  std::optional<LoadDone> load;
  std::optional<Job> write;
  bool busy = false;
  bool ending = false;
};

SessionWriter::SessionWriter(QString folder) : m_shared(std::make_shared<Shared>(std::move(folder))) {
  std::thread([shared = m_shared] { shared->Run(); }).detach();
}

SessionWriter::~SessionWriter() {
  Flush(kEndWaitMs);
  const std::lock_guard lock(m_shared->mutex);
  m_shared->ending = true;
  m_shared->changed.notify_all();
}

void SessionWriter::Load(LoadDone done) {
  const std::lock_guard lock(m_shared->mutex);
  m_shared->load = std::move(done);
  m_shared->changed.notify_all();
}

void SessionWriter::Write(std::optional<QList<PlaylistEntry>> songs, const SessionPlace& place) {
  const std::lock_guard lock(m_shared->mutex);
  std::optional<Shared::Job>& waiting = m_shared->write;
  if (!songs && waiting && waiting->songs) songs = std::move(waiting->songs);
  waiting = Shared::Job{std::move(songs), place};
  m_shared->changed.notify_all();
}

bool SessionWriter::Flush(int waitMs) {
  std::unique_lock lock(m_shared->mutex);
  return m_shared->idle.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
    return !m_shared->busy && !m_shared->load && !m_shared->write;
  });
}
