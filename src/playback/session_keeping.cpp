// The last session, the window's side: brought back at start and kept while the player runs, so
// a user who works by ear finds the album and the place they left without walking the file dialog
// again. SessionKeeper decides what is kept and when; the files never hold up the window.
#include <QListWidget>
#include <QLoggingCategory>

#include "app/command_line.h"
#include "app/xqplayer_dlg.h"
#include "playback/mci_text.h"
#include "playback/playlist_text.h"
#include "playback/session_keeper.h"
#include "platform/mci/song_address.h"
#include "platform/text/utf16.h"
#include "res/resources.h"

Q_LOGGING_CATEGORY(lcSessionWindow, "xqplayer.session")

void CXQPlayerDlg::BeginSession(const CommandLine& line, bool songsListed) {
  m_session = new SessionKeeper(m_services.sessionFolder, [this] { return SessionSongs(); }, this);
  if (m_session->CurrentState() == SessionKeeper::State::Off) return;
  connect(m_session, &SessionKeeper::loaded, this, &CXQPlayerDlg::OnSessionLoaded);
  connect(m_session, &SessionKeeper::damaged, this, [this] {
    // Once, by ear too: the list a user expected is not there.
    m_speech.Speak(u"上次的歌单已损坏，未能恢复", 1);
  });
  // Every change of the list (a choice, a cancelled one, a playlist, anything added later) shows
  // in its model; the next tick writes it.
  QAbstractItemModel* model = m_list->model();
  const auto listChanged = [this] {
    m_session->ListChanged();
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
  // Songs given that listed nothing (an empty folder, a playlist that cannot be read) bring
  // nothing back either: the kept session waits for a start that asks for it.
  m_session->Begin(songsListed, line.resume && line.files.isEmpty());
}

void CXQPlayerDlg::OnSessionLoaded(const Session& session) {
  QStringList rows;
  rows.reserve(session.songs.size());
  for (const PlaylistEntry& song : session.songs) {
    m_playlist.push_back(song.path);
    rows << (song.title.isEmpty() ? SongRowText(song.path) : song.title);
  }
  m_list->addItems(rows);
  m_curIndex = session.place.index;
  if (!session.songs.isEmpty()) {
    m_session->KeepUnopenedPlace(m_curIndex, session.place.positionMs);
    // An address is not opened until the user plays it: a station then comes in live, and a start
    // never waits on the network.
    if (m_curIndex >= 0 && m_curIndex < static_cast<int>(m_playlist.size()) &&
        IsSongAddress(m_playlist[static_cast<size_t>(m_curIndex)])) {
      m_curPath = m_playlist[static_cast<size_t>(m_curIndex)];
      SetPlayCaption(kCaptionPlay);
    } else {
      StartSong(m_curIndex, 1, session.place.positionMs);
    }
  }
  m_session->Restored(SessionView());
  NotifyStateChanged();
}

SessionKeeper::View CXQPlayerDlg::SessionView() const {
  SessionKeeper::View view;
  view.index = m_curIndex;
  view.rows = static_cast<int>(m_playlist.size());
  view.caption = GetDlgItemText(IDC_PLAY);
  // The place counts only while the open song is the row's (a cancelled choice empties the list
  // while a song plays on).
  if (m_positionMs && m_curIndex >= 0 && static_cast<size_t>(m_curIndex) < m_playlist.size() &&
      m_playlist[static_cast<size_t>(m_curIndex)] == m_curPath)
    view.positionMs = m_positionMs;
  return view;
}

QList<PlaylistEntry> CXQPlayerDlg::SessionSongs() const {
  QList<PlaylistEntry> songs;
  songs.reserve(static_cast<qsizetype>(m_playlist.size()));
  for (size_t i = 0; i < m_playlist.size(); ++i) {
    const QListWidgetItem* row = m_list->item(static_cast<int>(i));
    const QString text = row ? row->text() : QString();
    // The row text is kept where it is not the one the file's name gives.
    songs.push_back({m_playlist[i], text == SongRowText(m_playlist[i]) ? QString() : text});
  }
  return songs;
}

void CXQPlayerDlg::KeepSession() {
  if (m_session) m_session->Keep(SessionView());
}

void CXQPlayerDlg::SaveSession() {
  if (!m_session || m_session->CurrentState() != SessionKeeper::State::Keeping) return;
  // Where the song stands now, not at the last tick.
  if (m_positionMs) m_positionMs = MciTextToMs(Utf16Of(QuerySound(u"position")));
  m_session->Finish(SessionView(), kSessionEndWaitMs);
}
