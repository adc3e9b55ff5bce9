// Answers by ear for a player run with the window hidden: which song plays, how far it is, and the
// song the user has just moved to, named by its tags once they have been read.
#include <string>

#include <QFileInfo>
#include <QListWidget>
#include <QTimer>

#include "app/xqplayer_dlg.h"
#include "lyrics/lyric_text.h"
#include "platform/mci/mci_channel.h"
#include "platform/tags/song_tags.h"
#include "platform/text/utf16.h"
#include "playback/mci_text.h"
#include "playback/playlist_text.h"

namespace {

constexpr const char16_t* kNoSongOpen = u"没有打开的歌曲";
constexpr int kHourMs = 3600 * 1000;

// A time as it is spoken: minutes and seconds, with hours in front for a song that long.
QString SpokenTime(int ms, bool withHours) {
  const int s = ms > 0 ? ms / 1000 : 0;
  if (withHours) return QStringLiteral("%1小时%2分%3秒").arg(s / 3600).arg(s / 60 % 60).arg(s % 60);
  return QStringLiteral("%1分%2秒").arg(s / 60).arg(s % 60);
}

int AnswerToInt(const QString& answer) {
  return MciTextToInt(reinterpret_cast<const char16_t*>(answer.utf16()));
}

}  // namespace

QString CXQPlayerDlg::CurrentSongSpokenName() const {
  if (m_curPath.isEmpty()) return {};
  // The row shows the song (a playlist's title, say) as long as it belongs to the song opened last;
  // after a cancelled choice the list is empty while that song plays on.
  const bool rowIsCurrent = m_curIndex >= 0 &&
                            static_cast<size_t>(m_curIndex) < m_playlist.size() &&
                            m_playlist[static_cast<size_t>(m_curIndex)] == m_curPath;
  QListWidgetItem* row = rowIsCurrent && m_list ? m_list->item(m_curIndex) : nullptr;
  QString name = row ? row->text() : SongRowText(m_curPath);
  // A name of four characters or fewer has an empty row text: its file name is said instead.
  if (name.isEmpty()) name = QFileInfo(m_curPath).fileName();
  // A tagged song is said as its tags name it: "title, artist".
  const SongTags* tags = m_songInfo.Tags();
  return tags ? SpokenSongName(*tags, name) : name;
}

void CXQPlayerDlg::OnSongTagsRead(quint64, const QString& path, const SongTags& tags) {
  const CurrentSongInfo::Answer answer = m_songInfo.TagsCame(path, tags);
  ActOnSongInfo(answer);
  // Observers see a song once the tick has found it open, and the tags with it; tags that come
  // earlier would only make a change of their own.
  if (answer.tagsTaken && m_lengthMs) NotifyStateChanged();
}

void CXQPlayerDlg::OnNowPlaying() {
  const QString length = QuerySound(u"length");
  const QString name = CurrentSongSpokenName();
  const StreamState stream = m_services.mci->Stream();
  if (stream.live && !length.isEmpty()) {
    // A station has no length: its name, the title it plays now and how long it has played.
    const int playedMs = AnswerToInt(QuerySound(u"position"));
    QString text = stream.station.empty() ? name : QString::fromStdU16String(stream.station);
    if (!stream.title.empty())
      text += QStringLiteral("，正在播放%1").arg(QString::fromStdU16String(stream.title));
    text += QStringLiteral("，已播放%1").arg(SpokenTime(playedMs, playedMs >= kHourMs));
    m_speech.Speak(Utf16Of(text), 0);
    return;
  }
  if (length.isEmpty() || name.isEmpty()) {
    // A song whose file is still opening has a mode but no length yet: its name is all there is.
    const bool opening = !name.isEmpty() && !QuerySound(u"mode").isEmpty();
    m_speech.Speak(opening ? Utf16Of(name) : kNoSongOpen, 0);
    return;
  }
  const int lengthMs = AnswerToInt(length);
  const int positionMs = AnswerToInt(QuerySound(u"position"));
  const bool withHours = lengthMs >= kHourMs;
  const QString text =
      QStringLiteral("%1，已播放%2，共%3")
          .arg(name, SpokenTime(positionMs, withHours), SpokenTime(lengthMs, withHours));
  m_speech.Speak(Utf16Of(text), 0);
}

void CXQPlayerDlg::AnnounceCurrentSong() {
  // A move that found no song in the list (an empty list) leaves nothing current.
  const bool inList = m_curIndex >= 0 && static_cast<size_t>(m_curIndex) < m_playlist.size();
  ActOnSongInfo(m_songInfo.Moved(inList));
}

void CXQPlayerDlg::ActOnSongInfo(const CurrentSongInfo::Answer& answer, const std::string& lyricFile) {
  using Answer = CurrentSongInfo::Answer;
  if (answer.lyrics != Answer::Lyrics::Keep) {
    m_lrcText = answer.lyrics == Answer::Lyrics::FromFile ? DecodeLyricBytes(lyricFile)
                                                          : m_songInfo.Tags()->lrcText;
    m_lastLyricMatch = -1;  // a new text: its lines are shown and spoken afresh
  }
  if (answer.armNameWait) {
    m_nameWait->start();
  } else if (m_songInfo.CurrentNameState() == CurrentSongInfo::NameState::Idle) {
    m_nameWait->stop();
  }
  if (answer.name != Answer::Name::None) {
    const QString name = answer.name == Answer::Name::Song ? CurrentSongSpokenName() : QString();
    m_speech.Speak(name.isEmpty() ? kNoSongOpen : Utf16Of(name), 0);
  }
  if (answer.line) m_speech.Speak(Utf16Of(*answer.line), 0, SpeechKind::kLyricLine);
}

void CXQPlayerDlg::SpeakLyricLine(const QString& line) { ActOnSongInfo(m_songInfo.LyricLineDue(line)); }
