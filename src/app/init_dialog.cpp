// The window's initialisation: everything the running player needs, in a fixed order.
#include <QListWidget>
#include <QMenu>
#include <QTimer>

#include "app/xqplayer_dlg.h"
#include "platform/registry/registry_store.h"
#include "res/resources.h"

namespace {

// The text of a song's row: its file name (after the last '/' or '\') less the last four
// characters, which drops the extension.
QString RowTextOfPath(const QString& path) {
  const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  QString name = path.mid(slash + 1);
  name.chop(4);
  return name;
}

}  // namespace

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
  ReadRegInt(QStringLiteral("ShowWindow"), &m_hidden);
  m_lrcOffset = 1;
  m_readLrc = 0;
  ReadRegInt(QStringLiteral("ReadLrc"), &m_readLrc);
  m_playMode = 0;
  ReadRegInt(QStringLiteral("sound_re"), &m_playMode);
  switch (m_playMode) {
    case 0: SetDlgItemText(IDC_PLAYMODE, QStringLiteral("顺序播放")); break;
    case 1: SetDlgItemText(IDC_PLAYMODE, QStringLiteral("单曲循环")); break;
    case 2: SetDlgItemText(IDC_PLAYMODE, QStringLiteral("列表循环")); break;
    default: break;  // an unknown mode keeps the template caption
  }
  m_volume = 1000;
  ReadRegInt(QStringLiteral("Volume"), &m_volume);

  // Speech: the first volume and speed stay when the stored ones are refused.
  m_speech.SetEngineFactories(m_services.makeSapi4, m_services.makeSapi5);
  m_speech.Init();
  m_speech.SetVolume(90);
  m_speech.SetSpeed(30);
  const QString voiceName = ReadRegVoiceName();
  m_speech.SelectVoiceByName(reinterpret_cast<const char16_t*>(voiceName.utf16()));
  int32_t voiceVolume = 80;
  ReadRegInt(QStringLiteral("VoiceVolume"), &voiceVolume);
  m_speech.SetVolume(static_cast<unsigned>(voiceVolume));
  int32_t voiceSpeed = 20;
  ReadRegInt(QStringLiteral("VoiceSpeed"), &voiceSpeed);
  m_speech.SetSpeed(static_cast<unsigned>(voiceSpeed));

  LoadAccelerators();
  if (m_services.installHotkeys) RegisterGlobalHotkeys();

  m_timer->start();

  // Exactly one argument after the program name is a song to list and play at once.
  if (m_services.arguments.size() == 2) {
    m_curPath = m_services.arguments.at(1);
    m_list->insertItem(0, RowTextOfPath(m_curPath));
    m_playlist.push_back(m_curPath);
    PlayItem(m_curIndex);
  }
  return true;
}
