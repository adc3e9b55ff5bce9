// Song tags read on the reader's worker: answers come back on the owner's thread, only the newest
// request's; a song asked for again is read again only when its file changed. A read function
// held by a latch the test opens stands for a slow disk.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>
#include <semaphore>
#include <vector>

#include "platform/tags/song_tag_reader.h"
#include "support/temp_env.h"
#include "support/test_tags.h"

namespace {

struct Answer {
  quint64 request;
  QString path;
  SongTags tags;
  QThread* thread;
};

QString TouchFile(const QTemporaryDir& dir, const QString& name) {
  QFile file(dir.filePath(name));
  return file.open(QIODevice::WriteOnly) ? file.fileName() : QString();
}

TEST(SongTagReader, OnlyTheNewestRequestIsReadAndAnswered) {
  QTemporaryDir dir;
  const QString first = TouchFile(dir, "first.mp3");
  const QString skipped = TouchFile(dir, "skipped.mp3");
  const QString newest = TouchFile(dir, "newest.mp3");
  std::binary_semaphore firstMayEnd(0);
  std::binary_semaphore firstBegan(0);
  std::mutex readLock;
  std::vector<QString> read;
  SongTagReader reader([&](const QString& path) {
    {
      const std::lock_guard lock(readLock);
      read.push_back(path);
    }
    if (path == first) {
      firstBegan.release();
      firstMayEnd.acquire();  // a disk that takes its time
    }
    SongTags tags;
    tags.title = QFileInfo(path).baseName();
    return tags;
  });
  std::vector<Answer> answers;
  QObject::connect(&reader, &SongTagReader::tagsRead, &reader,
                   [&answers](quint64 request, const QString& path, const SongTags& tags) {
                     answers.push_back({request, path, tags, QThread::currentThread()});
                   });

  reader.Request(first);
  firstBegan.acquire();  // the first read is under way and holds the worker
  reader.Request(skipped);
  const quint64 last = reader.Request(newest);
  firstMayEnd.release();
  ASSERT_TRUE(xqtest::WaitFor([&] { return !answers.empty(); }));

  // The first read's answer was posted before the newest one's, so it has been dropped by now.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].request, last);
  EXPECT_EQ(answers[0].path, newest);
  EXPECT_EQ(answers[0].tags.title, "newest");
  EXPECT_EQ(answers[0].thread, QThread::currentThread());
  const std::lock_guard lock(readLock);
  EXPECT_EQ(read, (std::vector<QString>{first, newest})) << "a song moved past is not read";
}

TEST(SongTagReader, KeptTagsAreReadAgainWhenTheFileChanges) {
  QTemporaryDir dir;
  const QString path =
      xqtest::WriteTaggedTone(dir.path(), "s.flac", xqtest::ToneFormat::Flac, {.title = "Old"}, 500);
  ASSERT_FALSE(path.isEmpty());
  std::atomic<int> reads = 0;
  SongTagReader reader([&](const QString& p) {
    ++reads;
    return ReadSongTags(p);
  });
  std::vector<SongTags> answers;
  QObject::connect(&reader, &SongTagReader::tagsRead, &reader,
                   [&answers](quint64, const QString&, const SongTags& tags) { answers.push_back(tags); });
  const auto ask = [&](const QString& p) {
    const size_t before = answers.size();
    reader.Request(p);
    return xqtest::WaitFor([&] { return answers.size() > before; }) ? answers.back() : SongTags{.title = "?"};
  };

  EXPECT_EQ(ask(path).title, "Old");
  EXPECT_EQ(ask(path).title, "Old");
  EXPECT_EQ(reads, 1) << "an unchanged file is not read again";
  ASSERT_TRUE(xqtest::WriteSongTags(path, {.title = "A newer and longer title"}));
  EXPECT_EQ(ask(path).title, "A newer and longer title");
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(ask(dir.filePath("gone.flac")), SongTags{}) << "a missing file answers empty tags";
  EXPECT_EQ(reads, 2);
}

// The file beside a song (its lyric file) is read first and comes first, bounded; a missing one
// comes as not found.
TEST(SongTagReader, TheFileBesideTheSongComesBeforeItsTags) {
  QTemporaryDir dir;
  const QString song = TouchFile(dir, "song.mp3");
  QFile beside(dir.filePath("song.lrc"));
  ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
  beside.write("[00:01.00]line\n");
  beside.close();
  SongTagReader reader([](const QString&) { return SongTags{.title = "tagged"}; });
  std::vector<QString> heard;
  QObject::connect(&reader, &SongTagReader::besideFileRead,
                   [&](quint64, const QString& path, bool found, const std::string& bytes) {
                     heard.push_back(QFileInfo(path).fileName() + (found ? " found " : " missing ") +
                                     QString::fromStdString(bytes).trimmed());
                   });
  QObject::connect(&reader, &SongTagReader::tagsRead, [&](quint64, const QString&, const SongTags& tags) {
    heard.push_back("tags " + tags.title);
  });
  reader.Request(song, beside.fileName(), 10);  // the time tag only
  ASSERT_TRUE(xqtest::WaitFor([&] { return heard.size() == 2; }));
  reader.Request(song, dir.filePath("missing.lrc"), 1024);
  ASSERT_TRUE(xqtest::WaitFor([&] { return heard.size() == 4; }));
  EXPECT_EQ(heard, (std::vector<QString>{"song.mp3 found [00:01.00]", "tags tagged",
                                         "song.mp3 missing ", "tags tagged"}));
}

}  // namespace
