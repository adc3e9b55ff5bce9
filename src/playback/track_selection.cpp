// Which song sounds: PlayItem starts a song of the list; next, previous and the play mode.
#include <cstdint>
#include <utility>

#include <QFileInfo>
#include <QListWidget>

#include "app/xqplayer_dlg.h"
#include "lyrics/lyric_text.h"
#include "playback/mci_text.h"
#include "playback/media_types.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/song_address.h"
#include "platform/tags/song_tag_reader.h"
#include "platform/text/utf16.h"
#include "playback/session_keeper.h"
#include "res/resources.h"

int CXQPlayerDlg::PlayItem(int index, int passStep) { return StartSong(index, passStep, std::nullopt); }

int CXQPlayerDlg::StartSong(int index, int passStep, std::optional<qint64> standAtMs) {
  // An empty list (play before any choice, a cancelled dialog, an empty playlist file) gives an
  // index past the list: nothing is played and nothing outside the list is read.
  if (index < 0 || static_cast<size_t>(index) >= m_playlist.size()) return 0;

  m_lrcText.clear();
  m_lastLyricMatch = -1;
  SetDlgItemText(IDC_LYRIC, QStringLiteral("当前曲目暂无LRC歌词文件"));
  m_curPath = m_playlist[static_cast<size_t>(index)];
  m_stationWatch.Reset();
  // Read off the UI thread: the song starts now, its lyric file and tags come when they are read.
  m_songInfo.SongStarted(m_curPath);
  m_tagReader->Request(m_curPath, LyricPathOf(m_curPath), kLyricReadLimit);

  // A path too long for the command buffer would be cut: it is not sent, and what follows behaves
  // as after a failed open. A taken open tells whether the song opened through the open notice
  // (NoteUnplayableSong), at once or once the file is ready; the commands below are taken at once
  // and carried out as soon as the song is open.
  // A song brought back that cannot open is not passed over: the user has not asked for sound.
  m_openPassStep = standAtMs ? 0 : passStep;
  m_passOverStep = 0;  // whatever came before, this song has not failed (yet)
  m_standingOpen.reset();
  char16_t command[kMciCommandLen];
  bool taken = false;
  if (MciCompose(command, QStringLiteral("open \"%1\" alias sound notify").arg(m_curPath))) {
    taken = SendMci(MciText(command)) == 0;
  }
  if (standAtMs) {
    // A song brought back stands paused at its place. The channel pauses only a song that plays:
    // it plays for no longer than two commands take, silenced, so nothing is heard. A place at or
    // past the song's end is its start (known here when the song opened at once, else once open).
    const std::optional<qint64> length = MciTextToMs(Utf16Of(QuerySound(u"length")));
    if (length && *standAtMs >= *length) standAtMs = 0;
    SendMci(QStringLiteral("setaudio sound volume to 0"));
    SendMci(QStringLiteral("seek sound to %1").arg(*standAtMs));
    SendMci(QStringLiteral("play sound"));
    SendMci(QStringLiteral("pause sound"));
  } else {
    SeekToStartPlace();
    SendMci(QStringLiteral("play sound"));
  }

  int32_t volume = m_volume;
  if (m_settings.ReadRegInt(QStringLiteral("Volume"), &volume)) m_volume = volume;
  SendMci(QStringLiteral("setaudio sound volume to %1").arg(m_volume));
  if (standAtMs) {
    SetPlayCaption(kCaptionResume);
    m_standingOpen = standAtMs;
    // Open already (or refused): finished here, else by the open notice.
    if (!taken || !m_services.mci->Opening()) FinishStandingOpen(taken && !QuerySound(u"mode").isEmpty());
    return 1;
  }
  // A refused open with a song still open starts that song again (repeat one, play/pause): a seek.
  // A song still opening has a mode but no length yet.
  const bool restarted = !taken && !QuerySound(u"mode").isEmpty();
  if (!taken) NoteUnplayableSong(restarted);
  if (restarted) AnnounceSeek();

  SetPlayCaption(kCaptionPause);
  return 1;
}

void CXQPlayerDlg::FinishStandingOpen(bool opened) {
  const qint64 place = m_standingOpen.value_or(0);
  m_standingOpen.reset();
  if (!opened) {
    // It stays current without playing; the play button tries it as it tries any song, and
    // passes over it then. Its place is kept meanwhile.
    SetPlayCaption(kCaptionPlay);
    if (m_session) m_session->KeepUnopenedPlace(m_curIndex, place);
    return;
  }
  // A place the length did not allow when the song was sent: the song stands at its end.
  const QString length = QuerySound(u"length");
  if (!length.isEmpty() && QuerySound(u"position") == length) {
    SendMci(QStringLiteral("setaudio sound volume to 0"));
    SendMci(QStringLiteral("seek sound to 0"));
    SendMci(QStringLiteral("play sound"));
    SendMci(QStringLiteral("pause sound"));
    SendMci(QStringLiteral("setaudio sound volume to %1").arg(m_volume));
  }
  NoteUnplayableSong(true);
  m_lengthMs = MciTextToMs(Utf16Of(length));
  AnnounceSeek();
}

void CXQPlayerDlg::OnNextSong() {
  const int n = m_list->count();
  if (n == 1) {  // one song: start it again without closing it
    SeekToStartPlace();
    SendMci(QStringLiteral("play sound"));
    AnnounceSeek();
    AnnounceCurrentSong();
    return;
  }
  // Moves on from the current index whether or not its song is open, so a first song that cannot
  // open is passed, not tried again. An empty list has no next song: the index stays.
  if (m_curIndex == n - 1) {
    m_curIndex = 0;
    SendMci(QStringLiteral("close sound"));
  } else {
    SendMci(QStringLiteral("close sound"));
    if (n > 0) ++m_curIndex;
  }
  PlayItem(m_curIndex);
  AnnounceCurrentSong();
}

void CXQPlayerDlg::OnPrevSong() {
  const int n = m_list->count();
  if (n == 1) {
    SeekToStartPlace();
    SendMci(QStringLiteral("play sound"));
    AnnounceSeek();
    AnnounceCurrentSong();
    return;
  }
  SendMci(QStringLiteral("close sound"));
  if (m_curIndex != 0 && n > 0) --m_curIndex;
  PlayItem(m_curIndex, -1);  // a song that cannot open is passed backwards
  AnnounceCurrentSong();
}

void CXQPlayerDlg::NoteUnplayableSong(bool opened) {
  // Only an open that left nothing open makes a song unplayable (a refused open with a song still
  // open is the restart of that song).
  if (opened) {
    m_passOverStep = 0;
    m_failedInRow = 0;
    return;
  }
  m_passOverStep = m_openPassStep;
  ++m_failedInRow;
}

void CXQPlayerDlg::ReportUnplayableSong() {
  // After the command that started the song: a move's name waiting for its tags comes first.
  ActOnSongInfo(m_songInfo.NameDue());
  // An address is said with the reason, never with its secrets.
  if (IsSongAddress(m_curPath)) {
    ReportUnopenedAddress();
    return;
  }
  const QString text = QStringLiteral("无法播放 %1").arg(QFileInfo(m_curPath).fileName());
  m_speech.Speak(Utf16Of(text), 1);
}

void CXQPlayerDlg::PassOverUnplayableSong(int n) {
  // Backwards (after previous song) down to the first song, then on by the play mode.
  if (std::exchange(m_passOverStep, 0) < 0) {
    if (m_curIndex > 0) {
      PlayItem(--m_curIndex, -1);
      return;
    }
    m_failedInRow = 1;  // the pass turns at the first song and counts afresh from there
  }
  // One pass over a list without a playable song, then silence.
  const bool wholeListFailed = m_failedInRow >= n;
  int next = -1;  // -1: playback ends
  if (!wholeListFailed) {
    switch (m_playMode) {
      case kPlaySequential:
        if (m_curIndex < n - 1) next = m_curIndex + 1;
        break;
      case kPlayRepeatOne:  // the song cannot repeat: the list goes on, wrapping like repeat list
      case kPlayRepeatList:
        next = m_curIndex + 1 < n ? m_curIndex + 1 : 0;
        break;
      default:  // any other mode does nothing at a song's end
        break;
    }
  }
  if (next < 0) {
    m_failedInRow = 0;
    if (PlayModeName(m_playMode)) m_curIndex = 0;
    return;
  }
  m_curIndex = next;
  PlayItem(m_curIndex);
}

const char16_t* PlayModeName(int mode) {
  switch (mode) {
    case kPlaySequential: return u"顺序播放";
    case kPlayRepeatOne: return u"单曲循环";
    case kPlayRepeatList: return u"列表循环";
    default: return nullptr;
  }
}

void CXQPlayerDlg::OnPlayMode() {
  ActOnSongInfo(m_songInfo.AnswerAsked());  // the mode's name is the newer answer
  // A stored mode past 2 is not brought back into range; the step wraps instead of overflowing.
  m_playMode = static_cast<int>(static_cast<uint32_t>(m_playMode) + 1u);
  if (m_playMode == 3) m_playMode = kPlaySequential;
  if (const char16_t* name = PlayModeName(m_playMode)) {
    m_speech.Speak(name, 0);
    SetDlgItemText(IDC_PLAYMODE, QString::fromUtf16(name));
  }
  m_settings.WriteRegInt(QStringLiteral("sound_re"), m_playMode);
}

void CXQPlayerDlg::SetPlayMode(int mode) {
  if (!PlayModeName(mode) || mode == m_playMode) return;
  // One press of the play-mode button from the mode before: the mode is spoken once, shown and
  // stored as the button does it.
  m_playMode = (mode + 2) % 3;
  OnPlayMode();
  NotifyStateChanged();
}
