// Stations and songs on the network as the window meets them: what is said of a stream while it
// plays, why an address could not open, and the seeks a station cannot take. GStreamer does the
// network work beside the window (see the audio channel); these only read what it found.
#include <QLoggingCategory>

#include "app/xqplayer_dlg.h"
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
  const FailureText text = TextOf(m_services.mci->LastOpenFailure());
  const QString shown = ShownAddress(m_curPath);
  qCWarning(lcStation).noquote() << "passed over" << shown << "-" << text.logged;
  // After the song's name, which the user asked for first.
  m_speech.Speak(Utf16Of(QStringLiteral("%1：%2").arg(AddressRowText(m_curPath),
                                                       QString::fromUtf16(text.said))),
                 1);
}
