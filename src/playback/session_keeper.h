// The last session's keeping, for the window: whether this run's list is the one kept, when the
// kept files are due to be written, and the place of a song brought back that has not opened. The
// files are read and written on the session writer's thread; the window feeds this keeper what it
// shows and asks nothing of the disk itself. UI thread.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "playback/session_store.h"

class SessionWriter;

class SessionKeeper : public QObject {
  Q_OBJECT

public:
  enum class State {
    Off,       // no session folder: nothing is read or kept
    Idle,      // not begun yet
    Loading,   // the kept session is being read; loaded or damaged follows
    Restoring, // the window lists the loaded session (its changes to the list are not the user's)
    Watching,  // the kept session stays as it is until this run's list changes
    Keeping,   // the session is this run's: written as it changes
  };

  // What the window shows, as the keeper needs it.
  struct View {
    int index = 0;                        // the current row
    int rows = 0;
    std::optional<qint64> positionMs;     // the open song's place when it is the current row's
    QString caption;                      // the play button's
  };
  // The rows as kept (asked only when the list is to be written).
  using SongsOfList = std::function<QList<PlaylistEntry>()>;

  // folder: where the session is kept; empty: State::Off.
  explicit SessionKeeper(QString folder, SongsOfList songs, QObject* parent = nullptr);
  ~SessionKeeper() override;

  State CurrentState() const { return m_state; }

  // The start. songsListed: the command line listed songs, which are this run's session from now.
  // Otherwise, with resume the kept session is read (loaded or damaged follows); without, it is
  // left as it is until the list changes.
  void Begin(bool songsListed, bool resume);
  // The window has listed the loaded session and stands as view: kept from here on.
  void Restored(const View& view);
  // A song brought back that could not open (a drive not mounted yet, say) keeps its place until a
  // song opens or the list changes.
  void KeepUnopenedPlace(int index, qint64 positionMs);
  // The place kept for row index while its song has not opened; empty when none is kept.
  std::optional<qint64> UnopenedPlace(int index) const;
  // The list changed: the session is this run's from now (a session still loading is dropped).
  void ListChanged();
  // Run by the tick: writes when the list, the current row or the caption changed, or the place
  // moved kPlaceStepMs, since the last write.
  void Keep(const View& view);
  // The end: writes the session as it stands and waits up to waitMs for it to be on disk.
  void Finish(const View& view, int waitMs);
  // Waits up to waitMs for what was written to be on disk; answers whether it is.
  bool Flush(int waitMs);

  static constexpr qint64 kPlaceStepMs = 10000;

signals:
  // The kept session, read: the window lists it and calls Restored.
  void loaded(const Session& session);
  // The kept files were damaged and set aside (why: for the log); the window starts empty.
  void damaged(const QString& reason);

private:
  SessionPlace PlaceOf(const View& view) const;
  void Write(const View& view, bool listToo);
  void OnLoaded(std::optional<Session> session, const QString& damage);

  State m_state;
  SongsOfList m_songs;
  std::unique_ptr<SessionWriter> m_writer;
  bool m_listChanged = false;  // since the last write
  struct {
    int index = -1;
    qint64 positionMs = 0;
  } m_unopened;
  struct {
    int index = -1;
    QString caption;
    qint64 positionMs = -1;
  } m_written;  // the place and caption last written
};
