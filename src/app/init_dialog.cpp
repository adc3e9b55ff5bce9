// The window's initialisation: everything the running player needs, in a fixed order.
#include <QListWidget>
#include <QMenu>
#include <QTimer>

#include "app/command_line.h"
#include "app/xqplayer_dlg.h"
#include "platform/text/utf16.h"
#include "res/resources.h"

bool CXQPlayerDlg::OnInitDialog() {
  // About item in the window menu.
  const QString about = LoadResourceString(IDS_ABOUTBOX);
  if (!about.isEmpty()) {
    m_sysMenu = new QMenu(this);
    QAction* item = m_sysMenu->addAction(about);
    item->setData(IDM_ABOUTBOX);
    connect(item, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
  }

  setWindowIcon(m_hIcon);
  m_list = qobject_cast<QListWidget*>(GetDlgItem(IDC_LIST));
  m_curIndex = 0;

  m_hidden = 0;
  m_settings.ReadRegInt(QStringLiteral("ShowWindow"), &m_hidden);
  m_lrcOffset = 1;
  m_readLrc = 0;
  m_settings.ReadRegInt(QStringLiteral("ReadLrc"), &m_readLrc);
  m_playMode = kPlaySequential;
  m_settings.ReadRegInt(QStringLiteral("sound_re"), &m_playMode);
  // An unknown mode keeps the template caption.
  if (const char16_t* name = PlayModeName(m_playMode))
    SetDlgItemText(IDC_PLAYMODE, QString::fromUtf16(name));
  m_volume = 1000;
  m_settings.ReadRegInt(QStringLiteral("Volume"), &m_volume);

  // Speech: the first volume and speed stay when the stored ones are refused.
  m_speech.SetEngineFactories(m_services.makeSapi4, m_services.makeSapi5);
  m_speech.Init();
  m_speech.SetVolume(90);
  m_speech.SetSpeed(30);
  const QString voiceName = m_settings.ReadRegVoiceName();
  m_speech.SelectVoiceByName(Utf16Of(voiceName));
  int32_t voiceVolume = 80;
  m_settings.ReadRegInt(QStringLiteral("VoiceVolume"), &voiceVolume);
  m_speech.SetVolume(static_cast<unsigned>(voiceVolume));
  int32_t voiceSpeed = 20;
  m_settings.ReadRegInt(QStringLiteral("VoiceSpeed"), &voiceSpeed);
  m_speech.SetSpeed(static_cast<unsigned>(voiceSpeed));

  LoadAccelerators();
  if (m_services.hookPlatform) RegisterGlobalHotkeys();

  WakeTimer();

  // The songs and playlist files of the command line are listed in order and the first song
  // plays; one song alone is listed and played as it always was. Without any, the last session.
  const CommandLine line = ParseCommandLine(m_services.arguments.mid(1));
  // Folders and playlists are read off the UI thread: the window shows at once and the list fills
  // when they are read. Only a start that lists songs takes the session over: an empty folder or
  // an unreadable playlist leaves the kept one as it was.
  if (line.files.isEmpty()) {
    BeginSession(line, false);
    return true;
  }
  m_songLists->List(line.files, FolderSongCap(), false, [this, line](const SongListing& listing) {
    const bool songsListed = AddListing(listing) > 0;
    if (songsListed) PlayItem(m_curIndex);
    BeginSession(line, songsListed);
  });
  return true;
}
