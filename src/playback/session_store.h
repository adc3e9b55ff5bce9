// The last session kept between runs: the song list as an M3U8 playlist any player reads, and
// beside it a small file with the current song and the place in it. State, not settings: it lives
// under ${XDG_STATE_HOME:-~/.local/state}/xqplayer/, apart from the settings hive. Each file is
// replaced whole through the settings store's atomic writer, so a crash leaves the old or the new
// one, never half of either. Used by one thread at a time (the session writer's).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include "platform/registry/atomic_file.h"
#include "playback/playlist_formats.h"

// Where the current song stands: its row in the list and the place in it.
struct SessionPlace {
  int index = 0;
  qint64 positionMs = 0;
  bool operator==(const SessionPlace&) const = default;
};

struct Session {
  QList<PlaylistEntry> songs;  // paths absolute; title: the row text where it is not the file's
  SessionPlace place;
};

class SessionStore {
public:
  // The store in folder (created at the first write).
  explicit SessionStore(QString folder);
  // ${XDG_STATE_HOME:-~/.local/state}/xqplayer
  static QString DefaultFolder();

  QString ListPath() const;   // folder/session.m3u8
  QString PlacePath() const;  // folder/session.place

  // The session last written. Empty when none was kept, and when the files are not a pair as
  // this store writes them (damaged, cut short, or one without the other): they are then moved
  // aside to "<name>.broken-<time>" (the newest kBrokenCopiesKept of each are kept), a warning is
  // logged and *damage (when given) says why. A place that names a song the list no longer holds
  // at its row (the list was replaced just before a crash) is the list's start.
  std::optional<Session> Load(QString* damage = nullptr);
  static constexpr int kBrokenCopiesKept = 3;

  // Writes the list, then the place within it. songs: every row, in order; a row without a path
  // is left out (nothing could play it) and place.index counts the rows as given. A place outside
  // the list is its start. Answers false when a file could not be written (logged).
  bool SaveList(const QList<PlaylistEntry>& songs, const SessionPlace& place);
  // Writes the place within the list last saved or loaded; that list first when another writer
  // (a copy that ended late) has replaced it since.
  bool SavePlace(const SessionPlace& place);

private:
  void SetAside(const QString& reason, QString* damage);
  QString m_folder;
  bool WriteList();
  bool Write(const QString& path, const QByteArray& data, FileStamp* written = nullptr);
  bool m_failing = false;  // the last write failed (and was logged)
  QList<PlaylistEntry> m_songs;  // the list as last saved or loaded, rows without a path included
  std::optional<FileStamp> m_listStamp;  // the list file as this store last wrote or read it
};

// The file formats, pure, for the store and its tests.
// The list as written: "#EXTM3U", then per song an #EXTINF line when it has a title, and its path
// (a file: URI when the bare path would not read back the same).
QByteArray EncodeSessionList(const QList<PlaylistEntry>& songs);
// The songs of a list this store wrote; empty when the bytes are not such a list.
std::optional<QList<PlaylistEntry>> DecodeSessionList(const QByteArray& bytes);

// The place file: what it says of the list it belongs to and of the current song.
struct PlaceRecord {
  int songs = 0;          // how many songs the list holds
  SessionPlace place;
  QString path;           // the current song's path, to check it against the list
  bool operator==(const PlaceRecord&) const = default;
};
QByteArray EncodePlace(const PlaceRecord& record);
// Empty when the bytes are not a whole place file of this format.
std::optional<PlaceRecord> DecodePlace(const QByteArray& bytes);
