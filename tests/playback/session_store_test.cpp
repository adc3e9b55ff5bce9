// The last session's two files: what is written reads back the same (paths any file system
// allows, row texts), other players read the list, and a pair that is not as written (damaged,
// cut short, one without the other) is moved aside instead of being brought back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "playback/player_fixture.h"
#include "playback/playlist_entry_print.h"
#include "playback/session_store.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// The files moved aside in folder, by their original name.
QStringList SetAside(const QString& folder) {
  QStringList names;
  for (const QString& name : QDir(folder).entryList({"*.broken-*"}, QDir::Files, QDir::Name))
    names << name.left(name.indexOf(".broken-"));
  return names;
}

TEST(SessionStore, WhatIsWrittenReadsBack) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString cwd = QDir::currentPath();
  const QList<PlaylistEntry> songs = {
      {"/m/plain.mp3", ""},
      {"/音乐/晴天 (live).flac", "晴天"},
      {"/m/#1 100% a?b.mp3", ""},                 // what M3U and URIs treat specially
      {"/m/trailing space.mp3 ", ""},             // the reader trims lines
      {"/m/two\nlines.mp3", ""},                  // a file name may hold a line break
      {"/m/back\\slash.mp3", "title, with \"quotes\""},
      {"", "an empty .xq line"},                  // nothing can play it: left out
      {"relative/song.ogg", ""},                  // opened from the working folder
  };
  const QList<PlaylistEntry> expected = {
      {"/m/plain.mp3", ""},
      {"/音乐/晴天 (live).flac", "晴天"},
      {"/m/#1 100% a?b.mp3", ""},
      {"/m/trailing space.mp3 ", ""},
      {"/m/two\nlines.mp3", ""},
      {"/m/back\\slash.mp3", "title, with \"quotes\""},
      {cwd + "/relative/song.ogg", ""},
  };
  struct Case {
    SessionPlace given;
    SessionPlace read;  // rows without a path are not counted
  } const cases[] = {
      {{0, 0}, {0, 0}},
      {{5, 20345}, {5, 20345}},
      {{7, 1000}, {6, 1000}},
      {{6, 1000}, {0, 0}},    // the row without a path: the list's start
      {{42, 1000}, {0, 0}},   // outside the list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.index);
    SessionStore writer(folder.path() + "/state/xqplayer");
    ASSERT_TRUE(writer.SaveList(songs, c.given));
    SessionStore reader(folder.path() + "/state/xqplayer");
    const std::optional<Session> session = reader.Load();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->songs, expected);
    EXPECT_EQ(session->place, c.read);
    EXPECT_TRUE(SetAside(folder.path() + "/state/xqplayer").isEmpty());
  }

  // The place alone, against the list last written.
  SessionStore store(folder.path() + "/state/xqplayer");
  ASSERT_TRUE(store.SaveList(songs, {1, 5}));
  const QByteArray list = ReadAll(store.ListPath());
  ASSERT_TRUE(store.SavePlace({3, 61000}));
  EXPECT_EQ(ReadAll(store.ListPath()), list);
  EXPECT_EQ(SessionStore(folder.path() + "/state/xqplayer").Load()->place, (SessionPlace{3, 61000}));

  // Any player reads the list: plain paths as they are, the rest as file: URIs, with the titles.
  EXPECT_TRUE(list.startsWith("#EXTM3U\n/m/plain.mp3\n#EXTINF:-1,晴天\n/音乐/晴天 (live).flac\n"
                              "/m/#1 100% a?b.mp3\nfile:///m/trailing%20space.mp3%20\n"
                              "file:///m/two%0Alines.mp3\n"))
      << list.toStdString();
  std::string bytes;
  ASSERT_TRUE(ReadPlaylistBytes(store.ListPath(), &bytes));
  EXPECT_EQ(DecodePlaylist(PlaylistKind::M3u8, bytes, "/elsewhere"), expected);
}

TEST(SessionStore, AnAddressStaysAnAddress) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QList<PlaylistEntry> songs = {
      {"/m/a.mp3", ""},
      {"http://radio.example.org:8000/live", "Test Radio"},
      {"https://u:pw@host/a b.mp3?k=v", ""},
  };
  SessionStore writer(folder.path());
  for (int index : {1, 2}) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(writer.SaveList(songs, {index, 0}));
    const std::optional<Session> session = SessionStore(folder.path()).Load();
    ASSERT_TRUE(session) << ReadAll(writer.PlacePath()).toStdString();
    EXPECT_EQ(session->songs, (QList<PlaylistEntry>{{"/m/a.mp3", ""},
                                                    {"http://radio.example.org:8000/live", "Test Radio"},
                                                    {"https://u:pw@host/a%20b.mp3?k=v", ""}}));
    EXPECT_EQ(session->place.index, index);
  }
  EXPECT_TRUE(ReadAll(writer.ListPath()).contains("\nhttp://radio.example.org:8000/live\n"));
}

TEST(SessionStore, NoFilesIsNoSession) {
  QTemporaryDir folder;
  SessionStore store(folder.path() + "/never-written");
  EXPECT_FALSE(store.Load());
  EXPECT_FALSE(QDir(folder.path() + "/never-written").exists());
}

TEST(SessionStore, APairNotAsWrittenIsMovedAside) {
  const QList<PlaylistEntry> songs = {{"/m/a.mp3", ""}, {"/m/b.mp3", ""}, {"/m/c.mp3", ""}};
  struct Case {
    const char* name;
    std::function<void(const SessionStore&)> damage;
  } const cases[] = {
      {"list cut inside a line", [](const SessionStore& s) {
         WriteAll(s.ListPath(), ReadAll(s.ListPath()).chopped(4));
       }},
      {"list cut at a line end", [](const SessionStore& s) {
         WriteAll(s.ListPath(), "#EXTM3U\n/m/a.mp3\n/m/b.mp3\n");
       }},
      {"list of garbage", [](const SessionStore& s) { WriteAll(s.ListPath(), "\xff\xfe\x00garbage\n"); }},
      {"list without its header", [](const SessionStore& s) { WriteAll(s.ListPath(), "/m/a.mp3\n"); }},
      {"place cut short", [](const SessionStore& s) {
         WriteAll(s.PlacePath(), ReadAll(s.PlacePath()).left(30));
       }},
      {"place empty", [](const SessionStore& s) { WriteAll(s.PlacePath(), ""); }},
      {"place row outside the list", [](const SessionStore& s) {
         WriteAll(s.PlacePath(), ReadAll(s.PlacePath()).replace("index 1\n", "index 3\n"));
       }},
      {"place with a line more", [](const SessionStore& s) {
         WriteAll(s.PlacePath(), ReadAll(s.PlacePath()) + "\n");
       }},
      {"place missing", [](const SessionStore& s) { QFile::remove(s.PlacePath()); }},
      {"list missing", [](const SessionStore& s) { QFile::remove(s.ListPath()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    SessionStore store(folder.path());
    ASSERT_TRUE(store.SaveList(songs, {1, 2000}));
    c.damage(store);
    const QByteArray list = ReadAll(store.ListPath()), place = ReadAll(store.PlacePath());

    EXPECT_FALSE(SessionStore(folder.path()).Load());
    EXPECT_FALSE(QFile::exists(store.ListPath()));
    EXPECT_FALSE(QFile::exists(store.PlacePath()));
    // What was there is kept aside as it was, for a look at what went wrong.
    QStringList expected;
    if (list != "<missing>") expected << "session.m3u8";
    if (place != "<missing>") expected << "session.place";
    EXPECT_EQ(SetAside(folder.path()), expected);
    for (const QString& name : QDir(folder.path()).entryList({"session.m3u8.broken-*"}))
      EXPECT_EQ(ReadAll(folder.filePath(name)), list);
    for (const QString& name : QDir(folder.path()).entryList({"session.place.broken-*"}))
      EXPECT_EQ(ReadAll(folder.filePath(name)), place);
    // The next write starts afresh.
    ASSERT_TRUE(store.SaveList(songs, {2, 0}));
    EXPECT_EQ(SessionStore(folder.path()).Load()->place, (SessionPlace{2, 0}));
  }
}

// A copy that ended late wrote its own list over this one's: the next place written brings this
// list back first, so the pair on disk stays one.
TEST(SessionStore, AListReplacedByAnotherWriterIsWrittenAgain) {
  QTemporaryDir folder;
  SessionStore mine(folder.path()), late(folder.path());
  ASSERT_TRUE(mine.SaveList({{"/m/a.mp3", ""}, {"/m/b.mp3", ""}}, {1, 1000}));
  ASSERT_TRUE(late.SaveList({{"/m/x.mp3", ""}}, {0, 5000}));
  ASSERT_TRUE(mine.SavePlace({1, 2000}));
  const std::optional<Session> session = SessionStore(folder.path()).Load();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->songs, (QList<PlaylistEntry>{{"/m/a.mp3", ""}, {"/m/b.mp3", ""}}));
  EXPECT_EQ(session->place, (SessionPlace{1, 2000}));
}

// The list was replaced and the player died before the place followed: the place's song is not at
// its row, so the place is not taken for another song's.
TEST(SessionStore, APlaceOfAnotherListIsTheStart) {
  QTemporaryDir folder;
  SessionStore store(folder.path());
  ASSERT_TRUE(store.SaveList({{"/m/a.mp3", ""}, {"/m/b.mp3", ""}}, {1, 30000}));
  const QByteArray oldPlace = ReadAll(store.PlacePath());
  ASSERT_TRUE(store.SaveList({{"/m/x.mp3", ""}, {"/m/y.mp3", ""}}, {0, 0}));
  WriteAll(store.PlacePath(), oldPlace);
  const std::optional<Session> session = SessionStore(folder.path()).Load();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->songs.size(), 2);
  EXPECT_EQ(session->place, (SessionPlace{0, 0}));
}

}  // namespace
