// The player window itself: its controls from dialog template 102, command routing, the context
// menu with the About item, and the close path.
#include "app/xqplayer_dlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "app/about_dlg.h"
#include "app/dialog_units.h"
#include "platform/mci/mci_channel.h"
#include "platform/tags/song_tag_reader.h"
#include "platform/text/utf16.h"
#include "playback/mci_text.h"
#include "playback/session_store.h"
#include "res/resources.h"

CXQPlayerDlg::CXQPlayerDlg(const PlayerServices& services, QWidget* parent)
    : QDialog(parent), m_settings(services.hivePath), m_services(services) {
  m_hIcon = LoadAppIcon();
  CreateControls();
  setAcceptDrops(true);  // files dropped on any control reach the window (see playlist_drop.cpp)
  m_timer = new QTimer(this);
  m_timer->setTimerType(Qt::PreciseTimer);
  m_timer->setInterval(kTickMs);
  connect(m_timer, &QTimer::timeout, this, &CXQPlayerDlg::RunTimerTick);
  m_tagReader = new SongTagReader(services.readSongTags, this);
  connect(m_tagReader, &SongTagReader::tagsRead, this, &CXQPlayerDlg::OnSongTagsRead);
  connect(m_tagReader, &SongTagReader::besideFileRead, this, &CXQPlayerDlg::OnLyricFileRead);
  m_nameWait = new QTimer(this);
  m_nameWait->setSingleShot(true);
  m_nameWait->setInterval(CurrentSongInfo::kSongNameWaitMs);
  connect(m_nameWait, &QTimer::timeout, this, [this] { ActOnSongInfo(m_songInfo.NameDue()); });
  connect(this, &QDialog::finished, this, [this] {
    m_timerRetired = true;
    m_timer->stop();
  });
  qApp->installEventFilter(this);
  // A song that opens late is taken up by the next tick (passed over, or found open and announced).
  if (m_services.mci) {
    m_services.mci->SetOpenNotice([this](bool opened) {
      NoteUnplayableSong(opened);
      if (m_standingOpen) FinishStandingOpen(opened);
      WakeTimer();
    });
  }
}

CXQPlayerDlg::~CXQPlayerDlg() {
  if (m_services.mci) m_services.mci->SetOpenNotice({});
  qApp->removeEventFilter(this);
  if (m_timer) m_timer->stop();
}

void CXQPlayerDlg::CreateControls() {
  const DialogTemplate* t = FindDialogTemplate(IDD_XQPLAYER_DIALOG);
  setWindowTitle(QString::fromUtf8(t->caption));
  // Caption, system menu (close box), modal frame: no minimise or maximise box, no resizing.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(DialogFont());
  const DialogUnits du(font());
  setFixedSize(du.ToPixels(QRect(t->x, t->y, t->cx, t->cy)).size());
  setSizeGripEnabled(false);

  QWidget* previous = nullptr;
  for (const ControlTemplate& c : t->controls) {
    QWidget* w = nullptr;
    const QString text = QString::fromUtf8(c.text);
    switch (c.kind) {
      case ControlKind::PushButton:
      case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, this);
        // Enter presses the focused button; elsewhere it issues command 1, the default command.
        button->setAutoDefault(true);
        button->setDefault(c.id == IDC_PLAY);
        const int id = c.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        w = button;
        break;
      }
      case ControlKind::StaticText: {
        auto* label = new QLabel(text, this);
        if (c.style & kStyleCentre) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);  // lyric lines and captions are never markup
        w = label;
        break;
      }
      case ControlKind::ListView: {
        auto* list = new QListWidget(this);
        // List mode: items flow top to bottom in columns, one selection, shown without focus.
        list->setViewMode(QListView::ListMode);
        list->setFlow(QListView::TopToBottom);
        list->setWrapping(true);
        list->setResizeMode(QListView::Adjust);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setFrameShape(QFrame::StyledPanel);
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnListDblClk(); });
        w = list;
        break;
      }
    }
    w->setObjectName(QStringLiteral("control%1").arg(c.id));
    w->setGeometry(du.ToPixels(QRect(c.x, c.y, c.cx, c.cy)));
    if (c.kind == ControlKind::StaticText) {
      // A new text (the lyric line, ten times a second in some songs) repaints the label alone:
      // a fixed size asks the dialog for no layout pass, and a label that fills its own
      // background spares the dialog painting beneath it.
      w->setFixedSize(w->size());
      w->setAutoFillBackground(true);
    }
    w->setFocusPolicy((c.style & kStyleTabStop) ? Qt::StrongFocus : Qt::NoFocus);
    if (c.style & kStyleTabStop) {
      if (previous) QWidget::setTabOrder(previous, w);
      previous = w;
    }
    m_controls.push_back({c.id, w});
  }

  // The song list is named by its label for assistive technology; an item view takes no name
  // from a buddy label, so the name is set as well.
  auto* listLabel = qobject_cast<QLabel*>(GetDlgItem(IDC_LISTLABEL));
  if (QWidget* list = GetDlgItem(IDC_LIST); listLabel && list) {
    listLabel->setBuddy(list);
    list->setAccessibleName(listLabel->text());
  }
}

QWidget* CXQPlayerDlg::GetDlgItem(int id) const {
  // Looked up on every tick (the lyric line, the play caption): a plain scan, no property lookup.
  for (const Control& c : m_controls)
    if (c.id == id) return c.widget;
  return nullptr;
}

void CXQPlayerDlg::SetDlgItemText(int id, const QString& text) {
  QWidget* w = GetDlgItem(id);
  if (auto* b = qobject_cast<QPushButton*>(w)) b->setText(text);
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
}

QString CXQPlayerDlg::GetDlgItemText(int id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  return {};
}

unsigned CXQPlayerDlg::SendMci(const QString& command, char16_t* answer, unsigned answerLen) {
  if (!m_services.mci) return 1;
  if (!command.startsWith(u"status ")) WakeTimer();
  return m_services.mci->SendString(Utf16Of(command), answer, answerLen);
}

QString CXQPlayerDlg::QuerySound(QStringView item) {
  char16_t answer[kMciBufLen] = {};
  SendMci(QStringLiteral("status sound ") + item.toString(), answer, kMciBufLen);
  return QString::fromUtf16(answer);
}

void CXQPlayerDlg::SetPlayCaption(const char16_t* caption) {
  SetDlgItemText(IDC_PLAY, QString::fromUtf16(caption));
}

bool CXQPlayerDlg::OnCommand(int id) {
  static constexpr struct {
    int id;
    void (CXQPlayerDlg::*handler)();
  } kCommands[] = {
      {IDC_PLAY, &CXQPlayerDlg::OnPlayPause},     {IDC_CHOOSE, &CXQPlayerDlg::OnChooseFiles},
      {IDC_REWIND, &CXQPlayerDlg::OnRewind},      {IDC_VOLDOWN, &CXQPlayerDlg::OnVolumeDown},
      {IDC_VOLUP, &CXQPlayerDlg::OnVolumeUp},     {IDC_PLAYMODE, &CXQPlayerDlg::OnPlayMode},
      {IDC_FASTFORWARD, &CXQPlayerDlg::OnFastForward}, {IDC_STOP, &CXQPlayerDlg::OnStop},
      {IDC_NEXT, &CXQPlayerDlg::OnNextSong},      {IDC_PREV, &CXQPlayerDlg::OnPrevSong},
  };
  for (const auto& command : kCommands) {
    if (command.id != id) continue;
    (this->*command.handler)();
    NotifyStateChanged();
    return true;
  }
  return false;
}

PlayerSnapshot CXQPlayerDlg::Snapshot() const {
  PlayerSnapshot s;
  s.positionMs = m_positionMs;
  s.lengthMs = m_lengthMs;
  s.playCaption = GetDlgItemText(IDC_PLAY);
  s.curIndex = m_curIndex;
  s.curPath = m_curPath;
  if (QListWidgetItem* row = m_list ? m_list->item(m_curIndex) : nullptr) s.title = row->text();
  if (const SongTags* tags = m_songInfo.Tags()) {
    s.tags = *tags;
    s.tags.lrcText.clear();  // observers do not read lyrics; the text may be large to compare
  }
  s.rows = m_list ? m_list->count() : 0;
  s.playMode = m_playMode;
  s.volume = m_volume;
  s.lyricLine = GetDlgItemText(IDC_LYRIC);
  s.stream = m_stationWatch.Current();
  s.hidden = m_hidden != 0;
  return s;
}

void CXQPlayerDlg::NotifyStateChanged() {
  WakeTimer();
  if (m_announcePending) return;
  m_announcePending = true;
  QMetaObject::invokeMethod(this, &CXQPlayerDlg::AnnounceStateChanged, Qt::QueuedConnection);
}

void CXQPlayerDlg::AnnounceStateChanged() {
  m_announcePending = false;
  // A song whose file still opens (a mode, no length yet) is announced by the tick that finds it
  // open: observers never see the player stop between two songs.
  if (!m_lengthMs && !QuerySound(u"mode").isEmpty()) return;
  PlayerSnapshot now = Snapshot();
  if (now == m_announced) return;
  m_announced = std::move(now);
  emit stateChanged();
}

void CXQPlayerDlg::OnSysCommand(unsigned nID) {
  if ((nID & 0xFFF0u) == IDM_ABOUTBOX) {
    CAboutDlg about(this);
    about.exec();
  }
}

void CXQPlayerDlg::OnListDblClk() {
  // A double click on a song starts nothing: songs change only by buttons, hotkeys and song ends.
}

bool CXQPlayerDlg::eventFilter(QObject* watched, QEvent* event) {
  if (PreTranslateMessage(watched, event)) return true;
  return QDialog::eventFilter(watched, event);
}

bool CXQPlayerDlg::event(QEvent* event) { return QDialog::event(event); }

// Desktops offer no system menu a program can extend, so the About item lives in the window's
// context menu (right click, the Menu key, Shift+F10, Alt+Space).
void CXQPlayerDlg::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() != QContextMenuEvent::Mouse) {
    OpenWindowMenu();
    return;
  }
  if (!m_sysMenu || m_sysMenu->isEmpty()) return;
  m_sysMenu->exec(event->globalPos());
}

void CXQPlayerDlg::OpenWindowMenu() {
  // The Menu key reaches the window twice on X11 (a context menu event and the key itself).
  if (!m_sysMenu || m_sysMenu->isEmpty() || m_sysMenu->isVisible()) return;
  QWidget* focus = focusWidget();
  QWidget* anchor = focus ? focus : this;
  QAction* first = nullptr;
  for (QAction* action : m_sysMenu->actions()) {
    if (!action->isSeparator() && action->isVisible() && action->isEnabled()) {
      first = action;
      break;
    }
  }
  // Not a nested loop inside the key filter: the menu pops up and the key's turn ends.
  m_sysMenu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
  // Opened by keyboard, the first item is current at once, so a screen reader names it.
  if (first) m_sysMenu->setActiveAction(first);
}

// A close request (close box, Alt+F4, a newer copy) ends the dialog with the cancel result.
void CXQPlayerDlg::reject() { QDialog::reject(); }

// The default command is command 1, play/pause/resume; it never closes the dialog.
void CXQPlayerDlg::accept() { OnCommand(IDC_PLAY); }
