// The song list: playlist files, the choose-file command and its open-file dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

#include <cstdlib>

#include "app/player_actions.h"
#include "playback/player_fixture.h"
#include "playback/playlist_text.h"
#include "res/resources.h"

namespace {

using xqtest::Player;
using Log = std::vector<std::string>;

// Hands the path back so that a test can write a file and name it in one step. A file that can't
// be opened gives a null string, which the callers catch with isEmpty. The QFile closes as it goes
// out of scope, so the bytes are on disk before a player reads them.
QString WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(bytes);
  return path;
}


TEST(PlaylistFile, LinesAndTheirEncodings) {
  // Code page 936 is GBK, the encoding of the raw bytes in the case named GBK and in the first
  // line of "each line on its own".
  setenv("XQPLAYER_ANSI_CODEPAGE", "936", 1);
  struct Case {
    const char* name;
    // In the last case the literal is split before the b because b is a hex digit, and the \xBF
    // escape would swallow it.
    QByteArray bytes;
    // An LF ends a line and takes one CR directly before it along. An LF at the very end starts no
    // further entry, so "a\n\n\r\nb\n" gives four lines, two of them empty.
    QStringList lines;
  } cases[] = {
      {"LF", "/m/a.mp3\n/m/b.mp3\n", {"/m/a.mp3", "/m/b.mp3"}},
      {"CR LF", "/m/a.mp3\r\n/m/b.mp3\r\n", {"/m/a.mp3", "/m/b.mp3"}},
      {"last line without an end", "/m/a.mp3\n/m/b.mp3", {"/m/a.mp3", "/m/b.mp3"}},
      {"empty lines are entries", "a\n\n\r\nb\n", {"a", "", "", "b"}},
      {"a CR elsewhere stays", "a\rb\r\nc\r", {"a\rb", "c\r"}},
      {"empty file", "", {}},
      {"spaces are kept", "  a b \t\n", {"  a b \t"}},
      {"UTF-8 with its mark", "\xEF\xBB\xBF/音乐/歌.mp3\r\n", {"/音乐/歌.mp3"}},
      {"UTF-8 without a mark", "/音乐/歌.mp3\n", {"/音乐/歌.mp3"}},
      {"GBK", "/\xD2\xF4\xC0\xD6/\xB8\xE8.mp3\r\n", {"/音乐/歌.mp3"}},
      {"each line on its own", "/\xB8\xE8.mp3\n/歌.mp3\n", {"/歌.mp3", "/歌.mp3"}},
      {"a mark later on is text", "a\n\xEF\xBB\xBF" "b\n", {"a", QString(QChar(0xFEFF)) + "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodePlaylistLines(std::string_view(c.bytes.constData(), c.bytes.size())), c.lines)
        << c.name;
  }
  // The loop uses EXPECT, not ASSERT, so a failed case still gets here and later tests in the
  // process don't inherit the code page.
  unsetenv("XQPLAYER_ANSI_CODEPAGE");
}

TEST(PlaylistFile, RowTextOfAChosenSong) {
  // In these cases the row is what follows the last slash or backslash, less four characters
  // whatever they are: "Upper.XQ" becomes "Uppe", and "x.mp" has nothing left.
  const std::pair<QString, QString> cases[] = {
      {"/music/Song.mp3", "Song"}, {"C:\\Music\\Song.mp3", "Song"}, {"a.mp3", "a"},
      {"/m/x.mp", ""},             {"/m/Upper.XQ", "Uppe"},        {"/m/歌曲.wav", "歌曲"},
      {"/m/dir.d/", ""},
  };
  for (const auto& [path, row] : cases) EXPECT_EQ(SongRowText(path), row) << path.toStdString();
}

TEST(ChooseFiles, SongsAndPlaylistFilesKeepTheDialogsOrder) {
  QTemporaryDir dir;
  const QString list = WriteFile(dir.filePath("list.xq"), "/m/a.mp3\r\n\r\n/m/b.mp3\r\n");
  // The folder's own name ends in ".xq", so a check that looked at the whole path and not at its
  // end would take songs.txt for a playlist.
  QDir(dir.path()).mkdir("folder.xq");
  // The line inside must never turn up as an entry; the list has to hold the path of songs.txt
  // itself.
  const QString inFolder = WriteFile(dir.filePath("folder.xq/songs.txt"), "/m/c.mp3");
  ASSERT_FALSE(list.isEmpty());
  ASSERT_FALSE(inFolder.isEmpty());

  Player p;
  p.AddSong("/m/old.mp3", 5000);
  p.AddSong("/m/Song.mp3", 5000);
  p.Choose({"/m/old.mp3"});
  // Drops what opening old.mp3 logged, so that the check below sees the second choice alone.
  p.TakeLog();
  // Six names make eight entries, since list.xq is replaced in its place by its three lines, the
  // empty one included.
  p.Choose({"/m/Song.mp3", list, "/m/x.mp", inFolder, "/m/Upper.XQ", "/m/Song.mp3"});
  // Only a name ending in ".xq" is a playlist file: a file in a folder named so is a song.
  EXPECT_EQ(p.Rows(), (QStringList{"Song", "/m/a.mp3", "", "/m/b.mp3", "", "songs", "Uppe", "Song"}));
  // Rows and playlist run in parallel. Entries 2 and 4 both have an empty row, but the first is an
  // empty line and the second still has its path, "/m/x.mp".
  EXPECT_EQ(p.Playlist(), (QStringList{"/m/Song.mp3", "/m/a.mp3", "", "/m/b.mp3", "/m/x.mp",
                                       inFolder, "/m/Upper.XQ", "/m/Song.mp3"}));
  EXPECT_EQ(p.TakeLog(), (Log{"close", "open /m/Song.mp3", "seek 300", "play", "volume 1000"}));
  EXPECT_EQ(p.dlg().m_curIndex, 0);
}

// Commands given while a folder is still being listed are carried out in the order given: the
// window ends with the later one's songs, and the songs of the earlier are not added to them.
TEST(ChooseFiles, ACommandGivenWhileAFolderIsListedComesAfterIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("album"));
  // So many files keep the listing going until the second command is given.
  for (int i = 1; i <= 300; ++i) ASSERT_FALSE(WriteFile(dir.filePath(QString("album/%1.mp3").arg(i)), "").isEmpty());
  Player p;
  p.AddSong(dir.filePath("album/1.mp3"), 5000);
  p.AddSong("/m/b.mp3", 5000);
  p.SetDialogAnswer({dir.filePath("album")});
  p.dlg().OnChooseFiles();
  p.SetDialogAnswer({"/m/b.mp3"});
  p.dlg().OnChooseFiles();
  // Guards the premise: with the listing already over, the test would pass without trying the
  // order.
  ASSERT_TRUE(p.dlg().m_songLists->Busy());
  ASSERT_TRUE(p.AwaitListing());
  ASSERT_TRUE(p.AwaitOpen());
  // Exactly one entry: songs added to the folder's would make 301.
  EXPECT_EQ(p.Playlist(), QStringList{"/m/b.mp3"});
  EXPECT_EQ(p.OpenSong(), "/m/b.mp3");
}

TEST(ChooseFiles, CancelEmptiesTheListAndTheSongPlaysOn) {
  Player p;
  p.AddSong("/m/a.mp3", 5000);
  p.AddSong("/m/b.mp3", 5000);
  p.Choose({"/m/a.mp3", "/m/b.mp3"});
  p.Tick(10);
  // Moves off row 0, so that the index checked at the end can't be mistaken for a reset one.
  p.dlg().OnNextSong();
  p.TakeLog();
  p.ChooseCancelled();
  EXPECT_TRUE(p.Rows().isEmpty());
  EXPECT_TRUE(p.Playlist().isEmpty());
  EXPECT_EQ(p.TakeLog(), Log{});
  EXPECT_EQ(p.OpenSong(), "/m/b.mp3");
  EXPECT_EQ(p.fake().State(), SoundMode::Playing);
  // The index outlives the rows it pointed into, so with an empty list it is not proof of a valid
  // row.
  EXPECT_EQ(p.dlg().m_curIndex, 1);
}

TEST(ChooseFiles, AnEmptyPlaylistFileStillClosesTheSong) {
  QTemporaryDir dir;
  const QString empty = WriteFile(dir.filePath("empty.xq"), "");
  Player p;
  p.AddSong("/m/a.mp3", 5000);
  p.Choose({"/m/a.mp3"});
  p.TakeLog();
  p.Choose({empty});
  EXPECT_TRUE(p.Rows().isEmpty());
  // Unlike a cancelled dialog, an accepted choice closes the open song even when it lists nothing.
  EXPECT_EQ(p.TakeLog(), Log{"close"});
  EXPECT_EQ(p.Text(IDC_PLAY), "暂停") << "PlayItem(0) on the empty list touches nothing";
}

TEST(ChooseFiles, AnUnreadablePlaylistFileIsReportedAndStopsTheCommand) {
  QTemporaryDir dir;
  const QString good = WriteFile(dir.filePath("good.xq"), "/m/a.mp3\n");
  const QString missing = dir.filePath("gone.xq");
  Player p;
  p.AddSong("/m/old.mp3", 5000);
  p.Choose({"/m/old.mp3"});
  p.TakeLog();
  p.dlg().show();

  const QString boxText = p.ChooseAnsweringTheBox({"/m/b.mp3", good, missing, "/m/c.mp3"});

  EXPECT_TRUE(boxText.contains(missing)) << boxText.toStdString();
  // The old row is gone and c.mp3, chosen after the unreadable file, is never reached.
  EXPECT_EQ(p.Rows(), (QStringList{"b", "/m/a.mp3"})) << "what came before the failure stays";
  EXPECT_EQ(p.TakeLog(), Log{}) << "no close, no new song";
  // The open song is by now one that the list no longer holds.
  EXPECT_EQ(p.OpenSong(), "/m/old.mp3");
}

// Nobody sees a message box of a hidden window: the error is said and logged, and the command
// ends as it does with the box.
TEST(ChooseFiles, AnUnreadablePlaylistFileIsSaidWhileTheWindowIsHidden) {
  // Static because a message handler is a plain function pointer: its lambda can't capture, but it
  // can use a static. The list is cleared since it would survive a repeated run of the test.
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (QLatin1String(context.category) == QLatin1String("xqplayer.playlist")) logged << text;
      });
  QTemporaryDir dir;
  const QString missing = dir.filePath("gone.xq");
  Player p(true);
  p.AddSong("/m/old.mp3", 5000);
  p.Choose({"/m/old.mp3"});
  p.dlg().show();
  p.dlg().RunAction(PlayerActionId::ShowHide);
  p.TakeLog();
  p.speech()->spoken.clear();

  const QString boxText = p.ChooseAnsweringTheBox({"/m/b.mp3", missing, "/m/c.mp3"});
  // Put back before the checks, so that an ASSERT that leaves the test early can't leave this
  // handler installed.
  qInstallMessageHandler(previous);

  EXPECT_EQ(boxText, "") << "no message box";
  // Speech gives the bare file name, while the log line checked below has the full path.
  EXPECT_EQ(p.speech()->spoken, std::vector<std::u16string>{u"无法读取歌单文件 gone.xq"});
  ASSERT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged[0].contains(missing)) << logged[0].toStdString();
  EXPECT_EQ(p.Rows(), QStringList{"b"});
  EXPECT_EQ(p.TakeLog(), Log{}) << "no close, no new song";
  EXPECT_EQ(p.OpenSong(), "/m/old.mp3");
}

// M3U8 and PLS playlists and the named song types beside songs chosen by name; the FLAC song
// that plays first shows the line of its own .lrc.
TEST(ChooseFiles, M3uAndPlsPlaylistsAndNamedSongTypes) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("lists");
  QDir(dir.path()).mkpath("songs");
  // The slashes are exempt from the encoding so that the URL keeps its path, and %20 must come
  // back as the space in "b c.opus".
  const QString m3u8 = WriteFile(dir.filePath("lists/mix.m3u8"),
                                 "#EXTM3U\n# a comment\n#EXTINF:2,Title One\n../songs/a.flac\n"
                                 "file://" + QUrl::toPercentEncoding(dir.path(), "/") +
                                     "/songs/b%20c.opus\n");
  // File2 stands before File1 on purpose: the numbers decide the order, so d.m4a comes first, and
  // Title1 belongs to it.
  const QString pls = WriteFile(dir.filePath("lists/two.pls"),
                                "[playlist]\nFile2=/abs/e.ogg\nFile1=d.m4a\nTitle1=Dee\n");
  WriteFile(dir.filePath("songs/a.lrc"), "[00:01.50]flac line\n");
  ASSERT_FALSE(m3u8.isEmpty());
  ASSERT_FALSE(pls.isEmpty());

  Player p;
  // Serves both as the songs the player knows and as the expected playlist. Relative entries count
  // from the playlist's folder, so "../songs/a.flac" in lists ends up in songs.
  const QStringList songs = {dir.filePath("songs/a.flac"), dir.filePath("songs/b c.opus"),
                             "/m/x.FLAC", dir.filePath("lists/d.m4a"), "/abs/e.ogg"};
  for (const QString& song : songs) p.AddSong(song, 5000);
  p.Choose({m3u8, "/m/x.FLAC", pls});
  EXPECT_EQ(p.Playlist(), songs);
  // A title holds for its own song only; "b c", "x" and "e" have none and fall back to the file
  // name without its ending.
  EXPECT_EQ(p.Rows(), (QStringList{"Title One", "b c", "x", "Dee", "e"}));
  EXPECT_EQ(p.OpenSong(), songs[0]);
  p.Tick(200);  // 500 ms played: with the one-second offset the tag [00:01.5 is reached
  // Play starts with a seek to 300 ms, so the 200 ms tick makes 500, and the offset of 1000 brings
  // it to the tag's 1500.
  EXPECT_EQ(p.Text(IDC_LYRIC), "flac line");
}

// A playlist made on Windows: backslashes, letter case unlike the files', file: paths relative to
// the playlist. A .xq file keeps its lines as written.
TEST(ChooseFiles, APlaylistMadeOnWindowsFindsItsSongs) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("lists/Sub Dir");
  QDir(dir.path()).mkpath("lists/Album");
  const QStringList songs = {dir.filePath("lists/Sub Dir/tone.mp3"), dir.filePath("lists/Sub Dir/Other.wav"),
                             dir.filePath("lists/Album/01.mp3"), dir.filePath("lists/song.mp3")};
  // The files must really exist, as "TONE.MP3" can only be matched to tone.mp3 by looking in the
  // folder.
  for (const QString& song : songs) ASSERT_FALSE(WriteFile(song, "x").isEmpty());
  const QString m3u = WriteFile(dir.filePath("lists/windows.m3u"),
                                "Sub Dir\\TONE.MP3\r\nsub dir\\other.wav\r\nAlbum\\01.mp3\r\n"
                                "file:Song.mp3\r\nAlbum\\gone.mp3\r\n");
  const QString xq = WriteFile(dir.filePath("lists/windows.xq"), "Sub Dir\\TONE.MP3\r\n");
  ASSERT_FALSE(m3u.isEmpty());
  ASSERT_FALSE(xq.isEmpty());

  Player p;
  for (const QString& song : songs) p.AddSong(song, 5000);
  p.Choose({m3u, xq});
  // gone.mp3 matches no file, yet it stays listed with its backslash turned and its folder put in
  // front. The same "TONE.MP3" line from the .xq file is left untouched.
  EXPECT_EQ(p.Playlist(), songs + QStringList({dir.filePath("lists/Album/gone.mp3"), "Sub Dir\\TONE.MP3"}));
  EXPECT_EQ(p.Rows(), (QStringList{"tone", "Other", "01", "song", "gone", "Sub Dir\\TONE.MP3"}));
  EXPECT_EQ(p.OpenSong(), songs[0]);
  // Opens each matched song in turn, and stops before the last two entries, which the player was
  // given no songs for.
  for (int i = 1; i < songs.size(); ++i) {
    p.dlg().OnNextSong();
    EXPECT_EQ(p.OpenSong(), songs[i]);
  }
}

// A FIFO named like a playlist file never blocks the window (this test would hang): it is
// reported like any playlist file that cannot be read.
TEST(ChooseFiles, APlaylistFifoIsReportedWithoutBlocking) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("pipe.xq");
  // Opening a FIFO to read normally waits for a writer, and none ever comes here.
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  Player p;
  p.dlg().show();
  const QString boxText = p.ChooseAnsweringTheBox({fifo});
  EXPECT_TRUE(boxText.contains(fifo)) << "reported like any playlist file that cannot be read";
}

// The visible entries of the file dialog's folder, sorted.
QStringList VisibleNames(QFileDialog* dialog) {
  auto* view = dialog->findChild<QListView*>("listView");
  // A name no folder listing will match, so the comparison fails with a readable reason instead of
  // a null pointer crash.
  if (!view) return {"<no list view>"};
  QAbstractItemModel* model = view->model();
  QStringList names;
  for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
    const QModelIndex index = model->index(row, 0, view->rootIndex());
    if (model->flags(index) & Qt::ItemIsEnabled) names << index.data().toString();
  }
  // Sorts by character code, which puts "A.MP3" before "b.wma"; the expected lists are written in
  // that order.
  names.sort();
  return names;
}

TEST(ChooseFiles, TheOpenFileDialog) {
  QTemporaryDir dir;
  for (const char* name : {"A.MP3", "b.wma", "c.Wav", ".hidden.mp3", "notes.txt", "d.XQ", "e.mp3.bak",
                           "f.flac", "g.M4A", "h.opus", "i.ogg", "j.pls", "k.m3u8", "l.flac.txt"})
    WriteFile(dir.filePath(name), "x");
  WriteFile(dir.filePath("list.xq"), "/m/in-list.mp3\n");
  QDir(dir.path()).mkdir("sub");

  Player p(xqtest::PlayerOptions{.realOpenFileDialog = true});
  const QStringList labels = {"所有支持文件类型 （*.MP3;*.WMA;*.WAV;*.xq)", "MP3 文件 (*.mp3)",
                              "WAV 文件 (*.WAV)", "WMA 文件 (*.WMA)", "歌单文件 (*.xq)",
                              "其他音频和歌单文件 (*.flac;*.ogg;*.oga;*.opus;*.m4a;*.aac;*.m3u;*.m3u8;*.pls)"};
  bool checked = false;
  // OnChooseFiles runs the dialog modally and doesn't return until it ends, so the checks are
  // queued first and run inside the dialog's event loop.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(dir.path());
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->parentWidget(), &p.dlg());
    auto* combo = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(combo, nullptr);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
    EXPECT_EQ(shown, labels) << "the labels exactly as written, the first in force";
    EXPECT_EQ(combo->currentIndex(), 0);

    const QStringList all = {".hidden.mp3", "A.MP3", "b.wma", "c.Wav", "d.XQ", "f.flac", "g.M4A",
                             "h.opus", "i.ogg", "j.pls", "k.m3u8", "list.xq", "sub"};
    // The dialog reads its folder in the background. After a timeout the check below still prints
    // what was shown.
    xqtest::WaitFor([&] { return VisibleNames(dialog) == all; });
    EXPECT_EQ(VisibleNames(dialog), all) << "patterns ignore case; hidden files are shown";

    // The user picks another filter: its own patterns apply, whatever its label says.
    const std::pair<int, QStringList> filters[] = {
        {2, {"c.Wav", "sub"}},
        {4, {"d.XQ", "list.xq", "sub"}},
        {5, {"f.flac", "g.M4A", "h.opus", "i.ogg", "j.pls", "k.m3u8", "sub"}},
        {0, all}};
    for (const auto& [index, names] : filters) {
      combo->setCurrentIndex(index);
      // Setting the index from code doesn't send the signals of a user's pick, so both are sent by
      // hand.
      emit combo->activated(index);
      emit combo->textActivated(combo->itemText(index));
      // The copy is needed because a structured binding can't be captured by reference before
      // C++20.
      xqtest::WaitFor([&, names = names] { return VisibleNames(dialog) == names; });
      EXPECT_EQ(VisibleNames(dialog), names) << labels[index].toStdString();
    }

    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("\"c.Wav\" \"list.xq\" \"A.MP3\"");
    checked = true;
    // accept is protected in QFileDialog but public in QDialog; being virtual, it still runs the
    // file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as the Open button does
  });
  p.dlg().OnChooseFiles();
  // An ASSERT inside the lambda leaves only the lambda, so this flag shows that it ran to its end.
  ASSERT_TRUE(checked);
  ASSERT_TRUE(p.AwaitListing());
  EXPECT_EQ(p.Playlist(), (QStringList{dir.filePath("c.Wav"), "/m/in-list.mp3", dir.filePath("A.MP3")}))
      << "full paths in the dialog's order";
  EXPECT_EQ(p.Rows(), (QStringList{"c", "/m/in-list.mp3", "A"}));
}

}  // namespace
