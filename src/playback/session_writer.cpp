#include "playback/session_writer.h"

#include <mutex>

// What the writer's thread works on.
struct SessionWriter::Shared {
  explicit Shared(QString folder) : store(std::move(folder)) {}

  struct Job {
    std::optional<QList<PlaylistEntry>> songs;
    SessionPlace place;
  };
  SessionStore store;  // the writer's thread's alone
  std::mutex mutex;
  std::optional<Job> waiting;  // the newest state not yet taken by the writer's thread
};

SessionWriter::SessionWriter(QString folder) : m_shared(std::make_shared<Shared>(std::move(folder))) {}

SessionWriter::~SessionWriter() = default;

void SessionWriter::Load(LoadDone done) {
  m_writer.RunFirst([shared = m_shared, done = std::move(done)] {
    QString damage;
    std::optional<Session> session = shared->store.Load(&damage);
    done(std::move(session), damage);
  });
}

void SessionWriter::Write(std::optional<QList<PlaylistEntry>> songs, const SessionPlace& place) {
  {
    const std::lock_guard lock(m_shared->mutex);
    std::optional<Shared::Job>& waiting = m_shared->waiting;
    if (!songs && waiting && waiting->songs) songs = std::move(waiting->songs);
    waiting = Shared::Job{std::move(songs), place};
  }
  m_writer.Write([shared = m_shared] {
    std::optional<Shared::Job> job;
    {
      const std::lock_guard lock(shared->mutex);
      job.swap(shared->waiting);
    }
    if (!job) return;  // taken by a write that ran before this one
    if (job->songs) shared->store.SaveList(*job->songs, job->place);
    else shared->store.SavePlace(job->place);
  });
}

bool SessionWriter::Flush(int waitMs) { return m_writer.Flush(waitMs); }
