// The last session: brought back at start and kept while the player runs, so a user who works by
// ear finds the album and the place they left without walking the file dialog again.
#include <cstdlib>

#include <QListWidget>

#include "app/command_line.h"
#include "app/xqplayer_dlg.h"
#include "playback/media_types.h"
#include "playback/mci_text.h"
#include "playback/playlist_text.h"
#include "playback/session_store.h"
#include "platform/mci/song_address.h"
#include "res/resources.h"

namespace {

// A position or length the channel answered, in ms; empty when no song is open.
std::optional<qint64> AnswerMs(const QString& answer) {
  return MciTextToMs(reinterpret_cast<const char16_t*>(answer.utf16()));
}

}  // namespace

void CXQPlayerDlg::BeginSession(const CommandLine& line) {
  if (m_services.sessionFolder.isEmpty()) return;
  m_sessionStore = std::make_unique<SessionStore>(m_services.sessionFolder);
  if (!line.files.isEmpty()) {
    // Songs given replace the list: the session is this run's from the start.
    m_sessionOwned = m_sessionListChanged = m_sessionListUnsaved = true;
  } else if (line.resume) {
    if (std::optional<Session> session = m_sessionStore->Load()) {
      for (const PlaylistEntry& song : session->songs) {
        m_playlist.push_back(song.path);
        m_list->addItem(song.title.isEmpty() ? SongRowText(song.path) : song.title);
      }
      m_curIndex = session->place.index;
      if (!session->songs.isEmpty() && !ResumeItem(m_curIndex, session->place.positionMs)) {
        m_sessionUnopenedIndex = m_curIndex;
        m_sessionUnopenedMs = session->place.positionMs;
      }
      m_sessionOwned = true;
      m_sessionWritten = {m_curIndex, GetDlgItemText(IDC_PLAY), session->place.positionMs};
    }
  }
  // Every change of the list (a choice, a cancelled one, a playlist, anything added later) shows
  // in its model; the next tick writes it.
  QAbstractItemModel* model = m_list->model();
  const auto listChanged = [this] {
    m_sessionOwned = m_sessionListChanged = m_sessionListUnsaved = true;
    WakeTimer();
  };
  connect(model, &QAbstractItemModel::rowsInserted, this, listChanged);
  connect(model, &QAbstractItemModel::rowsRemoved, this, listChanged);
  connect(model, &QAbstractItemModel::modelReset, this, listChanged);
  connect(model, &QAbstractItemModel::dataChanged, this, listChanged);
  // Every way out (close box, quit key, signals, a newer copy) ends the dialog: the session is
  // written before the process ends, and so before a newer copy, which waits for that end,
  // reads it.
  connect(this, &QDialog::finished, this, &CXQPlayerDlg::SaveSession);
}

bool CXQPlayerDlg::ResumeItem(int index, qint64 positionMs) {
  if (index < 0 || static_cast<size_t>(index) >= m_playlist.size()) return false;
  m_lrcText.clear();
  m_lastLyricMatch = -1;
  SetDlgItemText(IDC_LYRIC, QStringLiteral("当前曲目暂无LRC歌词文件"));
  m_curPath = m_playlist[static_cast<size_t>(index)];
  // An address is not opened until the user plays it: a station then comes in live, and a start
  // never waits on the network.
  if (IsSongAddress(m_curPath)) {
    SetPlayCaption(kCaptionPlay);
    return false;
  }
  char16_t command[kMciCommandLen];
  // A song gone missing since stays current without playing; the play button tries it as it
  // tries any song, and passes over it then.
  const bool opened = MciCompose(command, QStringLiteral("open \"%1\" alias sound").arg(m_curPath)) &&
                      SendMci(MciText(command)) == 0;
  if (!opened) {
    SetPlayCaption(kCaptionPlay);
    return false;
  }
  const std::optional<qint64> length = AnswerMs(QuerySound(u"length"));
  if (length && positionMs >= *length) positionMs = 0;
  // The channel pauses only a song that plays: it plays for no longer than two commands take,
  // silenced, so nothing is heard.
  SendMci(QStringLiteral("setaudio sound volume to 0"));
  SendMci(QStringLiteral("seek sound to %1").arg(positionMs));
  SendMci(QStringLiteral("play sound"));
  SendMci(QStringLiteral("pause sound"));
  int32_t volume = m_volume;
  if (m_settings.ReadRegInt(QStringLiteral("Volume"), &volume)) m_volume = volume;
  SendMci(QStringLiteral("setaudio sound volume to %1").arg(m_volume));
  NoteUnplayableSong(true);
  m_lengthMs = length;
  AnnounceSeek();
  LoadLyrics(LyricPathOf(m_curPath));
  SetPlayCaption(kCaptionResume);
  return true;
}

SessionPlace CXQPlayerDlg::CurrentSessionPlace() const {
  SessionPlace place;
  if (m_curIndex < 0 || static_cast<size_t>(m_curIndex) >= m_playlist.size()) return place;
  place.index = m_curIndex;
  // The place counts only while the open song is the row's (a cancelled choice empties the list
  // while a song plays on).
  if (m_positionMs && m_playlist[static_cast<size_t>(m_curIndex)] == m_curPath)
    place.positionMs = *m_positionMs;
  else if (!m_positionMs && m_curIndex == m_sessionUnopenedIndex)
    place.positionMs = m_sessionUnopenedMs;
  return place;
}

void CXQPlayerDlg::KeepSession() {
  if (!m_sessionStore || !m_sessionOwned) return;
  if (m_positionMs || m_sessionListChanged) m_sessionUnopenedIndex = -1;
  const SessionPlace place = CurrentSessionPlace();
  const bool due = m_sessionListChanged || place.index != m_sessionWritten.index ||
                   GetDlgItemText(IDC_PLAY) != m_sessionWritten.caption ||
                   std::llabs(place.positionMs - m_sessionWritten.positionMs) >= kSessionPlaceStepMs;
  if (due) WriteSession(m_sessionListChanged);
}

void CXQPlayerDlg::SaveSession() {
  if (!m_sessionStore || !m_sessionOwned) return;
  // Where the song stands now, not at the last tick.
  if (m_positionMs) m_positionMs = AnswerMs(QuerySound(u"position"));
  WriteSession(m_sessionListUnsaved);
}

void CXQPlayerDlg::WriteSession(bool listToo) {
  const SessionPlace place = CurrentSessionPlace();
  if (listToo) {
    QList<PlaylistEntry> songs;
    songs.reserve(static_cast<qsizetype>(m_playlist.size()));
    for (size_t i = 0; i < m_playlist.size(); ++i) {
      const QListWidgetItem* row = m_list->item(static_cast<int>(i));
      const QString text = row ? row->text() : QString();
      // The row text is kept where it is not the one the file's name gives.
      songs.push_back({m_playlist[i], text == SongRowText(m_playlist[i]) ? QString() : text});
    }
    if (m_sessionStore->SaveList(songs, place)) m_sessionListUnsaved = false;
  } else {
    m_sessionStore->SavePlace(place);
  }
  // A write that failed (logged) is not tried again at every tick: the next change or the end
  // tries again.
  m_sessionListChanged = false;
  m_sessionWritten = {place.index, GetDlgItemText(IDC_PLAY), place.positionMs};
}
