#include "platform/tags/song_tag_reader.h"

#include <sys/stat.h>

#include <QFile>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/text/regular_file.h"

// What the worker and the owner share; the worker holds it while a task runs, so it outlives an
// owner that is destroyed meanwhile.
struct SongTagReader::Shared {
  ReadFunction read;
  std::atomic<quint64> latest{0};

  // The kept tags, touched only by the worker (the pool runs one task at a time).
  struct Entry {
    QString path;
    int64_t size = -1;
    int64_t modifiedNs = -1;
    SongTags tags;
  };
  std::array<Entry, 4> cache;
  size_t next = 0;

  // The owner while it lives: an answer is posted under this lock, so the owner cannot be
  // destroyed halfway through a post.
  std::mutex ownerLock;
  SongTagReader* owner = nullptr;

  SongTags TagsOf(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    const int64_t modifiedNs = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    for (const Entry& e : cache) {
      if (e.path == path && e.size == info.st_size && e.modifiedNs == modifiedNs) return e.tags;
    }
    Entry& slot = cache[next];
    next = (next + 1) % cache.size();
    slot = Entry{path, info.st_size, modifiedNs, read(path)};
    return slot.tags;
  }
};

SongTagReader::SongTagReader(ReadFunction read, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()) {
  m_shared->read = read ? std::move(read) : ReadFunction(&ReadSongTags);
  m_shared->owner = this;
  // One read at a time: a disk that is slow for one file is slow for the next too.
  m_pool.setMaxThreadCount(1);
}

SongTagReader::~SongTagReader() {
  {
    const std::lock_guard lock(m_shared->ownerLock);
    m_shared->owner = nullptr;
  }
  m_pool.clear();
  m_pool.waitForDone();
}

quint64 SongTagReader::Request(const QString& path) { return Request(path, {}, 0); }

quint64 SongTagReader::Request(const QString& path, const QString& besidePath, size_t limit) {
  const quint64 request = m_shared->latest.fetch_add(1) + 1;
  m_pool.start([shared = m_shared, request, path, besidePath, limit] {
    // A song the user has moved past is not read.
    if (shared->latest.load() != request) return;
    if (!besidePath.isEmpty()) {
      std::string bytes;
      const bool found = ReadRegularFile(besidePath, limit, &bytes);
      const std::lock_guard lock(shared->ownerLock);
      if (!shared->owner) return;
      QMetaObject::invokeMethod(
          shared->owner,
          [owner = shared->owner, request, path, found, bytes = std::move(bytes)] {
            owner->DeliverBeside(request, path, found, bytes);
          },
          Qt::QueuedConnection);
    }
    if (shared->latest.load() != request) return;
    const SongTags tags = shared->TagsOf(path);
    const std::lock_guard lock(shared->ownerLock);
    if (!shared->owner) return;
    QMetaObject::invokeMethod(
        shared->owner, [owner = shared->owner, request, path, tags] { owner->Deliver(request, path, tags); },
        Qt::QueuedConnection);
  });
  return request;
}

void SongTagReader::DeliverBeside(quint64 request, const QString& path, bool found,
                                  const std::string& bytes) {
  if (request != m_shared->latest.load()) return;
  emit besideFileRead(request, path, found, bytes);
}

void SongTagReader::Deliver(quint64 request, const QString& path, const SongTags& tags) {
  // A newer request came while this one was read or on its way here.
  if (request != m_shared->latest.load()) return;
  emit tagsRead(request, path, tags);
}
