/*
 * Turns paths into rows, deciding for each in turn whether it is a refused address, a folder, a
 * playlist or a song. ListSongs owns the result and hands Lister a pointer to it, and Lister
 * appends rows and notes as it opens folders and playlists. A folder named inside a playlist goes
 * through the same AddFolder, so its songs land where the entry stood.
 */
#include "playback/song_listing.h"

#include <QFileInfo>

#include <string>

#include "playback/folder_songs.h"
#include "playback/media_types.h"
#include "playback/playlist_formats.h"
#include "playback/playlist_text.h"
#include "playback/song_path_finder.h"
#include "platform/mci/song_address.h"

namespace {

class Lister {
public:
  Lister(qsizetype cap, SongListing* out) : m_cap(cap), m_out(out) {}

  void AddFolder(const QString& folder) {
    // The cap holds for each folder, not for the whole listing: with a cap of 100, two large
    // folders can add 200 rows.
    const FolderSongs found = SongsInFolder(folder, m_cap);
    m_out->rows.reserve(m_out->rows.size() + found.songs.size());
    for (const QString& song : found.songs) m_out->rows.push_back({song, SongRowText(song)});
    if (found.capped) m_out->notes.push_back({{}, folder});
  }

  // False when the file cannot be read.
  bool AddPlaylist(const QString& path) {
    std::string bytes;
    // Fails before anything is appended, so an unreadable playlist leaves no partial rows.
    if (!ReadPlaylistBytes(path, &bytes)) return false;
    const PlaylistKind kind = PlaylistKindOf(path);
    if (kind == PlaylistKind::Xq) {
      // Each line is the song's path and its row text, unchanged.
      for (const QString& line : DecodePlaylistLines(bytes)) {
        if (IsSongFolder(line)) AddFolder(line);
        else m_out->rows.push_back({line, line});
      }
      return true;
    }
    if (kind != PlaylistKind::Pls && IsHlsPlaylist(bytes)) {
      // A stream's own playlist (HLS): the file is one station, played by GStreamer as a whole.
      m_out->rows.push_back({QFileInfo(path).absoluteFilePath(), QFileInfo(path).completeBaseName()});
      return true;
    }
    // Songs named in another letter case than on disk are found (playlists made on Windows).
    SongPathFinder finder;
    QStringList refused;
    const QList<PlaylistEntry> entries =
        DecodePlaylist(kind, bytes, QFileInfo(path).absolutePath(), &refused);
    if (!refused.isEmpty()) m_out->notes.push_back({refused, {}});
    for (const PlaylistEntry& entry : entries) {
      const QString song = IsSongAddress(entry.path) ? entry.path : finder.Find(entry.path);
      if (!IsSongAddress(song) && IsSongFolder(song)) {
        AddFolder(song);
        continue;
      }
      // A playlist named inside a playlist is not opened; it becomes a row like a song.
      m_out->rows.push_back({song, entry.title.isEmpty() ? SongRowText(song) : entry.title});
    }
    return true;
  }

private:
  qsizetype m_cap;
  SongListing* m_out;
};

}  // namespace

SongListing ListSongs(const QStringList& paths, qsizetype cap, bool stopAtUnreadable) {
  SongListing listing;
  Lister lister(cap, &listing);
  for (const QString& path : paths) {
    const SongSource source = SongSourceOf(path);
    if (source == SongSource::Refused) {
      listing.notes.push_back({{path}, {}});
    } else if (source == SongSource::Path && IsSongFolder(path)) {
      lister.AddFolder(path);
    } else if (source == SongSource::Path && PlaylistKindOf(path) != PlaylistKind::None) {
      if (lister.AddPlaylist(path)) continue;
      listing.unreadable << path;
      // Rows and notes gathered from earlier paths stay in the listing.
      if (stopAtUnreadable) {
        listing.stopped = true;
        break;
      }
    } else {
      // Taken before the push, so it is the new row's index: 5 when five rows are already there. A
      // later song overwrites it.
      listing.scrollTo = static_cast<int>(listing.rows.size());
      listing.rows.push_back({path, SongRowText(path)});
    }
  }
  return listing;
}
