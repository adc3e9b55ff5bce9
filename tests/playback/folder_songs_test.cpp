// Folders as songs: the natural order, the walk of a tree (what it takes, skips and passes over,
// the cap), and a folder given to the window by command line, playlist or choice.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "playback/folder_songs.h"
#include "playback/player_fixture.h"

namespace {

using xqtest::Player;

TEST(NaturalOrder, NumbersByValueLettersWithoutCase) {
  // Each name sorts before the next.
  const std::vector<std::vector<const char*>> orders = {
      {"1", "2", "10", "100"},
      {"track 2.mp3", "track 10.mp3", "track 10b.mp3", "track 11.mp3"},
      {"a.mp3", "B.mp3", "c.mp3"},
      {"CD 9", "cd 10", "CD 11"},
      {"x007", "x7", "x08"},         // as large: fewer code units first, then by code units
      {"A2", "a2"},                  // equal but for case: by code units, so never by chance
      {"abc", "abc1", "abcd"},       // a prefix first
      {"9", "99999999999999999999999", "100000000000000000000000"},  // past 64 bits
      {"歌 2", "歌 10", "歌曲"},
  };
  for (const auto& order : orders) {
    for (size_t i = 0; i + 1 < order.size(); ++i) {
      const QString a = QString::fromUtf8(order[i]), b = QString::fromUtf8(order[i + 1]);
      EXPECT_LT(CompareNaturally(a, b), 0) << order[i] << " before " << order[i + 1];
      EXPECT_GT(CompareNaturally(b, a), 0) << order[i + 1] << " after " << order[i];
    }
  }
  EXPECT_EQ(CompareNaturally(u"Same 1", u"Same 1"), 0);
}

// A tree under a temporary root: files (empty), folders (a trailing '/'), symbolic links.
struct Tree {
  std::vector<const char*> files = {};
  std::vector<std::pair<const char*, const char*>> links = {};  // link → target as written in it
  std::vector<const char*> unreadable = {};                     // folders left with mode 000
};

void Build(const QString& root, const Tree& tree) {
  for (const char* file : tree.files) {
    const QString path = root + '/' + QString::fromUtf8(file);
    if (path.endsWith('/')) {
      ASSERT_TRUE(QDir().mkpath(path)) << file;
      continue;
    }
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << file;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file;
  }
  for (const auto& [link, target] : tree.links) {
    ASSERT_EQ(symlink(target, QFile::encodeName(root + '/' + link).constData()), 0) << link;
  }
  for (const char* folder : tree.unreadable) {
    ASSERT_EQ(chmod(QFile::encodeName(root + '/' + folder).constData(), 0), 0) << folder;
  }
}

// The walk as an ordinary user makes it. Permissions do not stop root, so as root the walk runs
// in a child process that has given up root for the user nobody; it sends back the songs.
FolderSongs WalkAsUser(const QString& root) {
  if (geteuid() != 0) return SongsInFolder(root);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    int code = 1;
    if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
      const FolderSongs found = SongsInFolder(root);
      const QByteArray text = (found.songs.join('\n') + (found.capped ? "\ncapped" : "")).toUtf8();
      code = write(pipeEnds[1], text.constData(), text.size()) == text.size() ? 0 : 1;
    }
    _exit(code);  // no exit handlers: the test process's own state is not the child's to end
  }
  close(pipeEnds[1]);
  QByteArray text;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged walk failed";
  FolderSongs found;
  found.songs = QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
  found.capped = found.songs.removeAll("capped") > 0;
  return found;
}

TEST(FolderWalk, WhatATreeAdds) {
  struct Case {
    const char* name;
    Tree tree;
    QStringList songs;  // relative to the root, in order
  } cases[] = {
      {"sub-folders in their place, at any depth",
       {{"b.mp3", "a/1.wav", "a/deep/er/2.flac", "c/", "d.ogg"}},
       {"a/1.wav", "a/deep/er/2.flac", "b.mp3", "d.ogg"}},
      {"natural order of files and folders together",
       {{"10 ten.mp3", "2 two.mp3", "Bonus/x.mp3", "a.mp3", "CD 10/y.mp3", "CD 9/z.mp3"}},
       {"2 two.mp3", "10 ten.mp3", "a.mp3", "Bonus/x.mp3", "CD 9/z.mp3", "CD 10/y.mp3"}},
      {"hidden files and folders skipped",
       {{".hidden.mp3", ".cache/a.mp3", "shown/.b.mp3", "shown/c.mp3"}},
       {"shown/c.mp3"}},
      {"only the types played, in any case",
       {{"cover.jpg", "a.lrc", "list.m3u", "list.xq", "noext", "a.MP3", "b.Opus", "c.m4a",
         "d.wma", "e.aac", "f.oga", "mp3/"}},
       {"a.MP3", "b.Opus", "c.m4a", "d.wma", "e.aac", "f.oga"}},
      {"links followed, loops and broken links passed over",
       {{"a/song.mp3", "b/other.mp3"},
        {{"a/up", ".."}, {"a/self", "."}, {"b/to a", "../a"}, {"linked.mp3", "a/song.mp3"},
         {"gone.mp3", "nowhere.mp3"}, {"gone", "nowhere"}}},
       {"a/song.mp3", "b/other.mp3", "linked.mp3"}},
      {"an unreadable folder passed over",
       {{"open/a.mp3", "shut/b.mp3", "z.mp3"}, {}, {"shut"}},
       {"open/a.mp3", "z.mp3"}},
      {"an empty folder", {{}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Under /tmp, open to all: an unprivileged walk must be able to reach it.
    QTemporaryDir dir(QStringLiteral("/tmp/xqfolder-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther |
                                          QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    ASSERT_NO_FATAL_FAILURE(Build(dir.path(), c.tree));
    QStringList expected;
    for (const QString& song : c.songs) expected << dir.path() + '/' + song;

    const FolderSongs found = c.tree.unreadable.empty() ? SongsInFolder(dir.path())
                                                        : WalkAsUser(dir.path());
    EXPECT_EQ(found.songs, expected);
    EXPECT_FALSE(found.capped);
    for (const char* folder : c.tree.unreadable) chmod(QFile::encodeName(dir.filePath(folder)), 0700);
  }
}

// A relative folder and one written with a trailing '/' give absolute, clean song paths.
TEST(FolderWalk, SongPathsAreAbsolute) {
  QTemporaryDir dir;
  ASSERT_NO_FATAL_FAILURE(Build(dir.path(), {{"x/a.mp3"}}));
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir.path());
  EXPECT_EQ(SongsInFolder("x/").songs, QStringList{dir.path() + "/x/a.mp3"});
  QDir::setCurrent(before);
}

TEST(FolderWalk, TheCapKeepsTheFirstSongs) {
  QTemporaryDir dir;
  // 3 folders of 4 songs: d1/s1 … d3/s4.
  Tree tree;
  std::vector<QByteArray> names;
  for (int d = 1; d <= 3; ++d)
    for (int s = 1; s <= 4; ++s) names.push_back(QStringLiteral("d%1/s%2.mp3").arg(d).arg(s).toUtf8());
  for (const QByteArray& name : names) tree.files.push_back(name.constData());
  ASSERT_NO_FATAL_FAILURE(Build(dir.path(), tree));

  const struct {
    qsizetype cap;
    qsizetype songs;
    bool capped;
  } cases[] = {{5, 5, true}, {4, 4, true}, {11, 11, true}, {12, 12, false}, {100, 12, false}};
  for (const auto& c : cases) {
    const FolderSongs found = SongsInFolder(dir.path(), c.cap);
    EXPECT_EQ(found.songs.size(), c.songs) << "cap " << c.cap;
    EXPECT_EQ(found.capped, c.capped) << "cap " << c.cap;
    EXPECT_EQ(found.songs.value(0), dir.path() + "/d1/s1.mp3") << "the first ones are kept";
    EXPECT_EQ(found.songs.last(), dir.path() + '/' + QString::fromUtf8(names[c.songs - 1]));
  }
}

}  // namespace

namespace {

// A folder reaches the list wherever a song can be named: on the command line, in each playlist
// format, and chosen.
class FolderInTheWindow : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_NO_FATAL_FAILURE(Build(m_dir.path(), {{"Album/10 c.mp3", "Album/2 b.flac", "Album/Disc/a.wav",
                                                  "Album/cover.jpg", "Album/.h.mp3", "one.mp3"}}));
  }
  QString Path(const QString& relative) const { return m_dir.path() + '/' + relative; }
  // The album's songs as the list holds them, and their row texts.
  QStringList AlbumSongs() const {
    return {Path("Album/2 b.flac"), Path("Album/10 c.mp3"), Path("Album/Disc/a.wav")};
  }
  static QStringList AlbumRows() { return {"2 b", "10 c", "a"}; }

  QTemporaryDir m_dir;
};

TEST_F(FolderInTheWindow, OnTheCommandLine) {
  Player p(xqtest::PlayerOptions{.arguments = {"xqplayer", Path("one.mp3"), Path("Album")},
                                 .songs = {{Path("one.mp3"), 5000}}});
  EXPECT_EQ(p.Playlist(), QStringList{Path("one.mp3")} + AlbumSongs());
  EXPECT_EQ(p.Rows(), QStringList{"one"} + AlbumRows());
  EXPECT_EQ(p.OpenSong(), Path("one.mp3"));
}

TEST_F(FolderInTheWindow, NamedInPlaylistsOfEachFormat) {
  const struct {
    const char* file;
    QByteArray text;
  } lists[] = {
      {"list.xq", Path("Album").toUtf8() + "\r\n" + Path("one.mp3").toUtf8() + "\r\n"},
      {"list.m3u8", "#EXTM3U\n#EXTINF:1,The album\nAlbum/\none.mp3\n"},
      {"list.pls", "[playlist]\nFile1=" + QUrl::fromLocalFile(Path("Album")).toEncoded() +
                       "\nFile2=one.mp3\nNumberOfEntries=2\n"},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.file);
    QFile file(Path(list.file));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(list.text);
    file.close();
    Player p;
    p.Choose({file.fileName()});
    EXPECT_EQ(p.Playlist(), AlbumSongs() + QStringList{Path("one.mp3")});
    EXPECT_EQ(p.Rows().mid(0, 3), AlbumRows()) << "each song's own row text";
  }
}

TEST_F(FolderInTheWindow, ChosenBesideSongs) {
  Player p;
  p.AddSong(Path("Album/2 b.flac"), 5000);
  p.Choose({Path("Album"), Path("one.mp3")});
  EXPECT_EQ(p.Playlist(), AlbumSongs() + QStringList{Path("one.mp3")});
  EXPECT_EQ(p.OpenSong(), Path("Album/2 b.flac")) << "the folder's first song plays";
}

// Past the cap the first songs are listed and the player says so: logged, then said after the
// song's name while the window is hidden, or shown in a message box.
TEST_F(FolderInTheWindow, MoreSongsThanTheCap) {
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (QLatin1String(context.category) == QLatin1String("xqplayer.playlist")) logged << text;
      });
  Player p(xqtest::PlayerOptions{.withSpeech = true, .folderSongCap = 2});
  p.AddSong(Path("Album/2 b.flac"), 5000);
  p.speech()->spoken.clear();

  p.Choose({Path("Album")});
  qInstallMessageHandler(previous);
  EXPECT_EQ(p.Playlist(), AlbumSongs().mid(0, 2));
  ASSERT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged[0].contains(Path("Album")) && logged[0].contains("more than 2"))
      << logged[0].toStdString();
  const std::u16string said = u"文件夹 Album 中的歌曲超过 2 首，只加入了前 2 首";
  ASSERT_TRUE(xqtest::WaitFor([&] { return p.speech()->spoken.size() == 2; }));
  EXPECT_EQ(p.speech()->spoken, (std::vector<std::u16string>{u"2 b", said}));

  p.dlg().show();
  EXPECT_EQ(p.ChooseAnsweringTheBox({Path("Album")}, /*boxComesLater=*/true), QString::fromStdU16String(said));
}

}  // namespace
