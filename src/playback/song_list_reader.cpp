/*
 * Runs ListSongs on one detached thread, started by the first request, which takes jobs from a
 * queue in order. The queue, its mutex and its flags sit in a block that owner and thread both
 * hold, so the thread can outlive the owner. Each result is posted to the owner's event loop,
 * where done runs.
 */
#include "playback/song_list_reader.h"

#include <QMetaObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct SongListReader::Shared {
  struct Job {
    QStringList paths;
    qsizetype cap;
    bool stopAtUnreadable;
    std::function<void(SongListing)> deliver;
  };

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return ending || !jobs.empty(); });
      // Checked before the queue, so jobs still waiting at the end are dropped.
      if (ending) return;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      // Unlocked while listing, so List and the destructor never wait for the disk.
      lock.unlock();
      job.deliver(ListSongs(job.paths, job.cap, job.stopAtUnreadable));
      lock.lock();
    }
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> jobs;
  bool started = false;
  bool ending = false;
};

SongListReader::SongListReader(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {}

SongListReader::~SongListReader() {
  const std::lock_guard lock(m_shared->mutex);
  m_shared->ending = true;
  m_shared->changed.notify_all();
}

void SongListReader::List(QStringList paths, qsizetype cap, bool stopAtUnreadable, Done done) {
  ++m_waiting;
  QPointer<SongListReader> self(this);
  auto deliver = [self, done = std::move(done)](SongListing listing) {
    // On the reader's thread: the listing goes to the owner's.
    QMetaObject::invokeMethod(
        self.data(),
        [self, done, listing = std::move(listing)] {
          if (!self) return;
          // Lowered before done runs, so Busy() is already false inside the last one.
          --self->m_waiting;
          done(listing);
        },
        Qt::QueuedConnection);
  };
  const std::lock_guard lock(m_shared->mutex);
  m_shared->jobs.push_back({std::move(paths), cap, stopAtUnreadable, std::move(deliver)});
  if (!m_shared->started) {
    m_shared->started = true;
    std::thread([shared = m_shared] { shared->Run(); }).detach();
  }
  m_shared->changed.notify_all();
}
