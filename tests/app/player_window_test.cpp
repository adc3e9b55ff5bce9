// The player window offscreen: its controls as the template lays them out, the first-start
// state, stored settings, the About box, and the close path.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/dialog_units.h"
#include "app/xqplayer_dlg.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_fake.h"
#include "platform/registry/registry_store.h"
#include "res/resources.h"
#include "support/temp_env.h"

namespace {

class PlayerWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    QFile::remove(xqtest::HivePath());
    auto device = std::make_unique<FakeSoundDevice>();
    m_device = device.get();
    m_mci = std::make_unique<MciChannel>(std::move(device));
    m_services.mci = m_mci.get();
    m_services.arguments = {"xqplayer"};
  }
  std::unique_ptr<CXQPlayerDlg> MakeWindow() {
    auto dlg = std::make_unique<CXQPlayerDlg>(m_services);
    dlg->OnInitDialog();
    // The command line's songs are listed off the UI thread, as the event loop lets them.
    xqtest::WaitFor([&] { return !dlg->m_songLists->Busy(); }, 10000);
    return dlg;
  }

  std::unique_ptr<MciChannel> m_mci;
  FakeSoundDevice* m_device = nullptr;
  PlayerServices m_services;
};

TEST_F(PlayerWindowTest, ControlsFollowTheTemplate) {
  auto dlg = MakeWindow();
  const DialogUnits du(dlg->font());
  EXPECT_EQ(dlg->windowTitle(), "Plumtone");
  EXPECT_EQ(dlg->size(), du.ToPixels(QRect(0, 0, 275, 185)).size());
  EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize()) << "fixed size";
  EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(dlg->windowFlags() & Qt::WindowCloseButtonHint);

  struct Expected {
    int id;
    const char* kind;
    const char* text;
    QRect rect;
  } controls[] = {
      {1, "QPushButton", "播放", {10, 10, 20, 15}},
      {201, "QPushButton", "停止", {35, 10, 20, 15}},
      {200, "QPushButton", "快进", {85, 10, 20, 15}},
      {5, "QPushButton", "快退", {60, 10, 20, 15}},
      {7, "QPushButton", "升高音量", {155, 10, 40, 15}},
      {6, "QPushButton", "降低音量", {110, 10, 40, 15}},
      {1560, "QPushButton", "下一曲", {235, 10, 30, 15}},
      {1060, "QPushButton", "上一曲", {200, 10, 30, 15}},
      {3, "QPushButton", "选择文件", {180, 55, 40, 15}},
      {8, "QPushButton", "顺序播放", {225, 55, 40, 15}},  // the mode caption after start
      {1001, "QLabel", "LRC歌词显示区域", {10, 35, 255, 10}},
      {1002, "QListWidget", "", {10, 75, 255, 100}},
      {1003, "QLabel", "歌曲列表", {10, 60, 40, 10}},
  };
  for (const Expected& e : controls) {
    QWidget* w = dlg->GetDlgItem(e.id);
    ASSERT_NE(w, nullptr) << e.id;
    EXPECT_STREQ(w->metaObject()->className(), e.kind) << e.id;
    EXPECT_EQ(dlg->GetDlgItemText(e.id), QString::fromUtf8(e.text)) << e.id;
    EXPECT_EQ(w->geometry(), du.ToPixels(e.rect)) << e.id;
  }
  EXPECT_EQ(qobject_cast<QLabel*>(dlg->GetDlgItem(1001))->alignment() & Qt::AlignHCenter,
            Qt::AlignHCenter);
  auto* list = qobject_cast<QListWidget*>(dlg->GetDlgItem(1002));
  EXPECT_EQ(list, dlg->m_list);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(list->viewMode(), QListView::ListMode);
  EXPECT_TRUE(qobject_cast<QPushButton*>(dlg->GetDlgItem(1))->isDefault());

  // Tab order is template order over the tab stops; the labels take no focus.
  const int order[] = {1, 201, 200, 5, 7, 6, 1560, 1060, 3, 8, 1002};
  auto nextTabStop = [](QWidget* w) {
    do w = w->nextInFocusChain();
    while (w->focusPolicy() == Qt::NoFocus);
    return w;
  };
  for (size_t i = 0; i + 1 < std::size(order); ++i)
    EXPECT_EQ(nextTabStop(dlg->GetDlgItem(order[i])), dlg->GetDlgItem(order[i + 1]))
        << "after " << order[i];
  EXPECT_EQ(dlg->GetDlgItem(1001)->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(dlg->GetDlgItem(1003)->focusPolicy(), Qt::NoFocus);

  EXPECT_FALSE(dlg->windowIcon().isNull());
  for (int size : {16, 24, 32, 48, 64, 72, 96, 128})
    EXPECT_TRUE(dlg->windowIcon().availableSizes().contains(QSize(size, size))) << size;
}

TEST_F(PlayerWindowTest, FirstStartTakesTheDefaults) {
  auto dlg = MakeWindow();
  EXPECT_EQ(dlg->m_hidden, 0);
  EXPECT_EQ(dlg->m_readLrc, 0);
  EXPECT_EQ(dlg->m_playMode, 0);
  EXPECT_EQ(dlg->m_volume, 1000);
  EXPECT_EQ(dlg->m_lrcOffset, 1);
  EXPECT_EQ(dlg->m_curIndex, 0);
  EXPECT_TRUE(dlg->m_playlist.empty());
  EXPECT_EQ(dlg->m_timer->interval(), 10);
  // Nothing plays: the first tick finds that, and the timer rests.
  EXPECT_TRUE(xqtest::WaitFor([&] { return !dlg->m_timer->isActive(); }));
  xqtest::SettleWrites();
  EXPECT_FALSE(QFile::exists(xqtest::HivePath())) << "nothing is written at start";
}

TEST_F(PlayerWindowTest, StoredSettingsAreRead) {
  struct Case {
    int32_t mode;
    const char* caption;
  } cases[] = {{0, "顺序播放"}, {1, "单曲循环"}, {2, "列表循环"}, {5, "播放模式"}, {-1, "播放模式"}};
  for (const Case& c : cases) {
    xqtest::Settings().WriteRegInt("sound_re", c.mode);
    xqtest::Settings().WriteRegInt("ReadLrc", 1);
    xqtest::Settings().WriteRegInt("Volume", 400);
    xqtest::Settings().WriteRegInt("ShowWindow", 1);
    auto dlg = MakeWindow();
    EXPECT_EQ(dlg->m_playMode, c.mode);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_PLAYMODE), QString::fromUtf8(c.caption)) << c.mode;
    EXPECT_EQ(dlg->m_readLrc, 1);
    EXPECT_EQ(dlg->m_volume, 400);
    EXPECT_EQ(dlg->m_hidden, 1);
  }
}

// The command line's songs and playlist files are listed in order and the first song plays; one
// song alone keeps its row text rule (the name less four characters).
TEST_F(PlayerWindowTest, CommandLineSongsAndPlaylists) {
  QTemporaryDir dir;
  QFile m3u(dir.filePath("list.m3u"));
  ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
  m3u.write("#EXTM3U\n#EXTINF:1,Named\nsub/c.opus\n/m/d.wav\n");
  m3u.close();
  const QString list = m3u.fileName();
  struct Case {
    QStringList args;
    QStringList rows;  // empty: nothing listed, nothing plays
    QStringList paths;
  } cases[] = {
      {{"xqplayer", "/music/Song.mp3"}, {"Song"}, {"/music/Song.mp3"}},
      {{"xqplayer", "a.mp3"}, {"a"}, {"a.mp3"}},
      {{"xqplayer", "C:\\Music\\Song.mp3"}, {"Song"}, {"C:\\Music\\Song.mp3"}},
      {{"xqplayer", "/m/x.mp"}, {""}, {"/m/x.mp"}},
      {{"xqplayer", "/m/一首歌.wav"}, {"一首歌"}, {"/m/一首歌.wav"}},
      {{"xqplayer", "/m/a.flac"}, {"a"}, {"/m/a.flac"}},
      {{"xqplayer", "/m/a.mp3", list, "/m/b.ogg"},
       {"a", "Named", "d", "b"},
       {"/m/a.mp3", dir.filePath("sub/c.opus"), "/m/d.wav", "/m/b.ogg"}},
      {{"xqplayer", "--", "-x.mp3"}, {"-x"}, {"-x.mp3"}},
      {{"xqplayer"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    m_services.arguments = c.args;
    // The songs open (the list is filled off the UI thread, so a song that cannot open would
    // already be passed over when it is looked at).
    for (const QString& path : c.paths) m_device->AddSong(path.toStdU16String(), 5000);
    auto dlg = MakeWindow();
    QStringList rows;
    for (int i = 0; i < dlg->m_list->count(); ++i) rows << dlg->m_list->item(i)->text();
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(QStringList(dlg->m_playlist.begin(), dlg->m_playlist.end()), c.paths);
    EXPECT_EQ(dlg->m_curIndex, 0);
    EXPECT_EQ(dlg->m_curPath, c.paths.value(0));
    EXPECT_EQ(dlg->GetDlgItemText(IDC_PLAY), c.paths.isEmpty() ? "播放" : "暂停");
  }
}

TEST_F(PlayerWindowTest, AboutBoxOpensForCommands16To31Only) {
  auto dlg = MakeWindow();
  int opened = 0;
  QString caption;
  // Closes each About box as soon as it shows, counting it.
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto* modal = QApplication::activeModalWidget(); modal && modal != dlg.get()) {
      caption = modal->windowTitle();
      ++opened;
      modal->close();
    }
  });
  watcher.start(5);
  for (unsigned id = 0; id < 48; ++id) {
    const int before = opened;
    dlg->OnSysCommand(id);
    EXPECT_EQ(opened - before, (id >= 16 && id <= 31) ? 1 : 0) << id;
  }
  EXPECT_EQ(caption, "关于 XQPlayer");
}

TEST_F(PlayerWindowTest, ContextMenuHoldsTheAboutItem) {
  auto dlg = MakeWindow();
  dlg->show();
  QString itemText;
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) itemText = a->text();
    menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5));
  QApplication::sendEvent(dlg.get(), &event);
  xqtest::WaitFor([&] { return !itemText.isEmpty(); });  // the keyboard's menu does not block
  EXPECT_EQ(itemText, "关于 XQPlayer(&A)...");
}

// Shift+F10, the Menu key and Alt+Space typed into the window open its menu with the About item
// current, as a screen reader reads it; Esc closes it, opens nothing, and the focus is back.
TEST_F(PlayerWindowTest, WindowMenuOpensByKeyboardWithTheAboutItemCurrent) {
  auto dlg = MakeWindow();
  dlg->show();
  QApplication::setActiveWindow(dlg.get());
  QWidget* stop = dlg->GetDlgItem(IDC_STOP);
  stop->setFocus();
  ASSERT_TRUE(xqtest::WaitFor([&] { return stop->hasFocus(); }));
  int aboutBoxes = 0;
  struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  } const keys[] = {{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
                    {"Menu", Qt::Key_Menu, Qt::NoModifier},
                    {"Alt+Space", Qt::Key_Space, Qt::AltModifier}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    QString current, spokenName;
    bool closed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr &&
          QApplication::activeModalWidget() != dlg.get()) {
        ++aboutBoxes;  // Esc must not have chosen the item
        QApplication::activeModalWidget()->close();
      }
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || closed) return;
      if (QAction* active = menu->activeAction()) {
        current = active->text();
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(menu)->child(
            static_cast<int>(menu->actions().indexOf(active)));
        if (item) spokenName = item->text(QAccessible::Name);
      }
      closed = true;
      QTest::keyClick(menu, Qt::Key_Escape);
    });
    watch.start(10);
    QTest::keyClick(dlg->windowHandle(), k.key, k.mods);
    ASSERT_TRUE(xqtest::WaitFor([&] { return closed && !QApplication::activePopupWidget(); }));
    watch.stop();
    EXPECT_EQ(current, "关于 XQPlayer(&A)...");
    EXPECT_EQ(spokenName, "关于 XQPlayer(A)...");
    // Offscreen there is no window manager to give the window its activation back; the focus
    // within the window is what returns.
    EXPECT_EQ(dlg->focusWidget(), stop);
    QApplication::setActiveWindow(dlg.get());
    EXPECT_TRUE(dlg->isVisible()) << "Esc closed the menu, not the player";
  }
  EXPECT_EQ(aboutBoxes, 0);
}

// The song list is named by its label for assistive technology; its rows keep their texts.
TEST_F(PlayerWindowTest, SongListIsNamedForAssistiveTechnology) {
  auto dlg = MakeWindow();
  dlg->m_list->addItems({"晴天", "/m/a.mp3"});
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(dlg->m_list);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), "歌曲列表");
  ASSERT_EQ(list->childCount(), 2);
  EXPECT_EQ(list->child(0)->text(QAccessible::Name), "晴天");
  EXPECT_EQ(list->child(1)->text(QAccessible::Name), "/m/a.mp3");
}

TEST_F(PlayerWindowTest, CloseRequestEndsTheDialogAndEnterDoesNot) {
  auto dlg = MakeWindow();
  dlg->show();
  int finished = -100;
  QObject::connect(dlg.get(), &QDialog::finished, [&](int r) { finished = r; });
  dlg->accept();  // the default command is play/pause, never the end
  EXPECT_EQ(finished, -100);
  dlg->close();
  EXPECT_EQ(finished, QDialog::Rejected);
}

}  // namespace
