// The last session's files, read and written on a thread of their own (NewestStateWriter): neither
// the window nor its hotkeys wait for the disk. Only the newest state waits to be written; each
// write stays atomic and synced (SessionStore). Created, fed and destroyed on one thread.
#pragma once

#include <QList>

#include <functional>
#include <memory>
#include <optional>

#include "platform/registry/newest_state_writer.h"
#include "playback/session_store.h"

class SessionWriter {
public:
  // How a loaded session comes back: on the writer's thread; empty when none could be brought back.
  using LoadDone = std::function<void(std::optional<Session> session, QString damage)>;

  explicit SessionWriter(QString folder);
  // Waits for the write under way up to NewestStateWriter::kEndWaitMs; a writer stuck in the file
  // system is left behind (it holds nothing of the owner's).
  ~SessionWriter();
  SessionWriter(const SessionWriter&) = delete;
  SessionWriter& operator=(const SessionWriter&) = delete;

  // Reads the kept session (SessionStore::Load), before anything written after this call; done
  // gets it, with the reason when the files were damaged and set aside (else empty).
  void Load(LoadDone done);
  // Writes the place, and the list first when songs is given. Replaces a write still waiting (its
  // list is kept when this one has none).
  void Write(std::optional<QList<PlaylistEntry>> songs, const SessionPlace& place);
  // Waits until everything asked is written, up to waitMs; answers whether it was.
  bool Flush(int waitMs);

private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;
  NewestStateWriter m_writer;  // last: ends (and waits) before m_shared is let go
};
