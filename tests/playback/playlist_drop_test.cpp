// Files dropped on the shown window (offscreen), by synthetic drag events as a file manager's drag
// delivers them: taken as if chosen in the open-file dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "playback/player_fixture.h"

namespace {

using xqtest::Player;

QString Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) ? path : QString();
}

// Drags urls over the window and drops them; answers whether the window took the drag.
bool Drop(CXQPlayerDlg& window, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPointF where(window.width() / 2, window.height() / 2);
  QDragEnterEvent enter(where.toPoint(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                        Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(where, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << "the files stay where they are";
  return drop.isAccepted();
}

TEST(DropOnTheWindow, SongsFoldersAndPlaylistsReplaceTheList) {
  QTemporaryDir dir;
  const QString song = Touch(dir.filePath("z.mp3"));
  Touch(dir.filePath("Album/2.flac"));
  Touch(dir.filePath("Album/10.flac"));
  const QString cover = Touch(dir.filePath("cover.jpg"));
  const QString list = dir.filePath("list.m3u8");
  {
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#EXTM3U\n#EXTINF:1,From the list\nz.mp3\n");
  }
  Player p;
  p.AddSong("/m/old.mp3", 5000);
  p.AddSong(song, 5000);
  p.Choose({"/m/old.mp3"});
  p.dlg().show();

  ASSERT_TRUE(Drop(p.dlg(), {QUrl::fromLocalFile(song), QUrl::fromLocalFile(dir.filePath("Album")),
                             QUrl::fromLocalFile(cover), QUrl("https://example.org/a.mp3"),
                             QUrl("ftp://example.org/b.mp3"), QUrl::fromLocalFile(list)}));
  ASSERT_TRUE(xqtest::WaitFor([&] { return p.OpenSong() == song; }));
  EXPECT_EQ(p.Rows(), (QStringList{"z", "2", "10", "example.org/a.mp3", "From the list"}))
      << "the picture and the ftp address are left out";
  EXPECT_EQ(p.Playlist(), (QStringList{song, dir.filePath("Album/2.flac"),
                                       dir.filePath("Album/10.flac"), "https://example.org/a.mp3",
                                       song}));
}

// A drag with nothing the player takes is refused at once; the list and the song stay.
// A link dragged from a browser (text/uri-list): the station plays.
TEST(DropOnTheWindow, ALinkFromABrowserPlays) {
  Player p;
  p.AddSong("http://radio.example.org:8000/live", 3600000);
  p.dlg().show();
  ASSERT_TRUE(Drop(p.dlg(), {QUrl("http://radio.example.org:8000/live")}));
  ASSERT_TRUE(xqtest::WaitFor([&] { return p.OpenSong() == "http://radio.example.org:8000/live"; }));
  EXPECT_EQ(p.Rows(), QStringList{"radio.example.org:8000/live"});
}

TEST(DropOnTheWindow, NothingToPlayIsRefused) {
  QTemporaryDir dir;
  const QString text = Touch(dir.filePath("notes.txt"));
  Player p;
  p.AddSong("/m/old.mp3", 5000);
  p.Choose({"/m/old.mp3"});
  p.dlg().show();
  p.TakeLog();

  EXPECT_FALSE(Drop(p.dlg(), {QUrl::fromLocalFile(text), QUrl("ftp://example.org/a.mp3")}));
  EXPECT_FALSE(Drop(p.dlg(), {}));
  QApplication::processEvents();
  EXPECT_EQ(p.Rows(), QStringList{"old"});
  EXPECT_EQ(p.TakeLog(), std::vector<std::string>{});
}

}  // namespace
