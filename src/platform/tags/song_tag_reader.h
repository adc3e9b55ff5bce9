// Song tags read on a worker thread, so a slow disk or a network share never holds up the window:
// the owner asks for a song's tags and goes on; the answer comes back to the owner's thread by a
// queued call. Only the answer to the newest request is delivered: a song that is no longer
// current is not read when its turn comes, and its answer is dropped when it was read already.
// A file beside the song (its lyric file) can be read with it, first, and comes first.
#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/tags/song_tags.h"

class SongTagReader : public QObject {
  Q_OBJECT

public:
  // How one song's file is read; called on the worker thread, one song at a time.
  using ReadFunction = std::function<SongTags(const QString& path)>;

  // read: empty means ReadSongTags. Created and used on one thread (the UI thread).
  explicit SongTagReader(ReadFunction read = {}, QObject* parent = nullptr);
  // Waits for a read under way to end (each read is bounded by kTagReadBudget); queued ones are
  // dropped.
  ~SongTagReader() override;

  // Asks for path's tags and answers the request's number (from 1). tagsRead follows for this
  // request unless another request comes first. The tags of a few songs are kept while the file's
  // size and modification time stay the same, so asking again for such a song reads nothing.
  quint64 Request(const QString& path);
  // The same, with the file at besidePath read first (at most limit bytes, a regular file only):
  // besideFileRead comes before tagsRead.
  quint64 Request(const QString& path, const QString& besidePath, size_t limit);

signals:
  // The tags of the newest request (empty tags when the file cannot be read or has none).
  void tagsRead(quint64 request, const QString& path, const SongTags& tags);
  // The file beside the newest request's song: found false when it is missing or unreadable.
  void besideFileRead(quint64 request, const QString& path, bool found, const std::string& bytes);

private:
  struct Shared;
  void Deliver(quint64 request, const QString& path, const SongTags& tags);
  void DeliverBeside(quint64 request, const QString& path, bool found, const std::string& bytes);

  std::shared_ptr<Shared> m_shared;
  QThreadPool m_pool;  // one worker; tasks hold m_shared, never the reader
};
