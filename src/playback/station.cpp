// Stations and songs on the network as the window meets them: what is said of a stream while it
// plays, why an address could not open, and the seeks a station cannot take. GStreamer does the
// network work beside the window (see the audio channel); these only read what it found.
#include <QListWidget>
#include <QLoggingCategory>
#include <QUrl>

#include "app/xqplayer_dlg.h"
#include "playback/media_types.h"
#include "playback/playlist_formats.h"
#include "playback/playlist_text.h"
#include "platform/mci/address_fetcher.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/song_address.h"
#include "platform/text/utf16.h"
#include "res/resources.h"

Q_LOGGING_CATEGORY(lcStation, "xqplayer.station")

namespace {

struct FailureText {
  const char* logged;
  const char16_t* said;
};

FailureText TextOf(OpenFailure failure) {
  switch (failure) {
    case OpenFailure::CannotConnect: return {"the server cannot be reached or refused", u"无法连接服务器"};
    case OpenFailure::NotFound: return {"the server does not have it", u"服务器上没有这个地址"};
    case OpenFailure::NotAllowed: return {"the server refused access", u"服务器拒绝访问"};
    case OpenFailure::TimedOut: return {"no answer within 10 s", u"服务器没有应答"};
    case OpenFailure::NotPlayable:
    case OpenFailure::NoFailure: break;
  }
  return {"not playable", u"无法播放"};
}

// The kind of list an address names by its path (station.pls, list.m3u); None for anything else.
// A .xq names local paths only: it is not fetched.
PlaylistKind ListKindOf(const QString& address) {
  if (!IsSongAddress(address)) return PlaylistKind::None;
  const PlaylistKind kind = PlaylistKindOf(QUrl(address).path());
  return kind == PlaylistKind::Xq ? PlaylistKind::None : kind;
}

}  // namespace

void CXQPlayerDlg::WatchStation() {
  // A file has no stream to watch: the tick asks the channel for none.
  if (!m_stationWatch.Watching()) return;
  const StationNews news = m_stationWatch.Look(m_services.mci->Stream());
  if (const std::optional<QString> shown = m_stationWatch.ShownTime(m_positionMs.value_or(0)))
    SetDlgItemText(IDC_PLAYTIME, *shown);
  // Notices wait behind what is being said (the station's name); a title is a lyric line.
  if (news.connectionLost) m_speech.Speak(u"连接中断，正在重新连接", 1);
  if (news.bufferingBegan) m_speech.Speak(u"正在缓冲", 1);
  if (news.title) {
    SetDlgItemText(IDC_LYRIC, *news.title);
    if (m_readLrc != 0) SpeakLyricLine(*news.title);
  }
  if (news != StationNews{}) NotifyStateChanged();
}

bool CXQPlayerDlg::RefuseStreamSeek() {
  const StreamState stream = m_services.mci->Stream();
  if (!stream.address || stream.seekable) return false;
  m_speech.Speak(stream.live ? u"电台不能快进或快退" : u"这个地址不能快进或快退", 0);
  return true;
}

void CXQPlayerDlg::ReportUnopenedAddress() {
  const FailureText text = TextOf(m_listFailure != OpenFailure::NoFailure
                                      ? m_listFailure
                                      : m_services.mci->LastOpenFailure());
  const QString shown = ShownAddress(m_curPath);
  qCWarning(lcStation).noquote() << "passed over" << shown << "-" << text.logged;
  // After the song's name, which the user asked for first.
  m_speech.Speak(Utf16Of(QStringLiteral("%1：%2").arg(AddressRowText(m_curPath),
                                                       QString::fromUtf16(text.said))),
                 1);
}

bool CXQPlayerDlg::StartListAddress(int passStep) {
  if (ListKindOf(m_curPath) == PlaylistKind::None || m_curPath == m_streamAddress) return false;
  // Nothing is open meanwhile; the row is passed over like a song that cannot open if its list
  // does not come.
  SendMci(QStringLiteral("close sound"));
  m_openPassStep = passStep;
  m_passOverStep = 0;
  m_listFetcher->Request(m_curPath);
  return true;
}

void CXQPlayerDlg::OnListFetched(const QString& address, const FetchedText& text) {
  // The user moved on meanwhile: the row stays the address, fetched again when it is played.
  const int index = m_curIndex;
  if (address != m_curPath || index < 0 || static_cast<size_t>(index) >= m_playlist.size() ||
      m_playlist[static_cast<size_t>(index)] != address)
    return;
  if (text.failure == OpenFailure::NoFailure && IsHlsPlaylist(text.bytes)) {
    // A stream's own list of segments (HLS), told by its content: one station, which GStreamer
    // plays whole.
    m_streamAddress = address;
    if (m_openPassStep != 0) StartSong(index, m_openPassStep, std::nullopt);
    return;
  }
  // Read as a list on disk is, its relative entries taken from its address.
  QStringList refused;
  QList<PlaylistEntry> entries;
  if (text.failure == OpenFailure::NoFailure)
    entries = DecodePlaylist(ListKindOf(address), text.bytes, address, &refused);
  if (!refused.isEmpty()) ReportRefusedAddresses(refused);
  // A list within a fetched list is not followed: one that names itself would be fetched without
  // end.
  const qsizetype lists = entries.removeIf(
      [](const PlaylistEntry& entry) { return ListKindOf(entry.path) != PlaylistKind::None; });
  if (lists > 0)
    qCWarning(lcStation).noquote() << "left out" << lists << "lists named in" << ShownAddress(address);
  if (entries.isEmpty()) {
    if (m_openPassStep == 0) return;  // stopped meanwhile: not passed over
    m_listFailure = text.failure == OpenFailure::NoFailure ? OpenFailure::NotPlayable : text.failure;
    NoteUnplayableSong(false);  // the tick passes over it and says why
    WakeTimer();
    return;
  }
  // The list's songs take its row.
  std::vector<QString> songs;
  QStringList rows;
  for (const PlaylistEntry& entry : entries) {
    songs.push_back(entry.path);
    rows << (entry.title.isEmpty() ? SongRowText(entry.path) : entry.title);
  }
  m_playlist.erase(m_playlist.begin() + index);
  m_playlist.insert(m_playlist.begin() + index, songs.begin(), songs.end());
  delete m_list->takeItem(index);
  m_list->insertItems(index, rows);
  // Stop meanwhile means silence: the songs wait for the play button.
  if (m_openPassStep != 0) StartSong(index, m_openPassStep, std::nullopt);
}
