#include "playback/folder_songs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "playback/media_types.h"

Q_LOGGING_CATEGORY(lcFolderSongs, "xqplayer.folder")

namespace {

bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A run of ASCII digits from i: where its value starts (past leading zeros) and where it ends.
std::pair<qsizetype, qsizetype> DigitRun(QStringView text, qsizetype i) {
  while (i < text.size() && text[i] == u'0') ++i;
  qsizetype end = i;
  while (end < text.size() && IsAsciiDigit(text[end])) ++end;
  return {i, end};
}

struct Entry {
  QString name;
  bool folder;
};

class FolderWalk {
 public:
  explicit FolderWalk(qsizetype cap) : m_cap(cap) {}

  FolderSongs Run(const QString& folder) {
    Walk(QFile::encodeName(folder));
    return std::move(m_result);
  }

 private:
  void Walk(const QByteArray& path);
  std::vector<Entry> ReadEntries(const QByteArray& path);

  qsizetype m_cap;
  FolderSongs m_result;
  std::set<std::pair<dev_t, ino_t>> m_walked;
};

std::vector<Entry> FolderWalk::ReadEntries(const QByteArray& path) {
  std::vector<Entry> entries;
  DIR* dir = opendir(path.constData());
  if (!dir) {
    qCInfo(lcFolderSongs) << "passing over a folder that cannot be read:"
                          << QFile::decodeName(path) << std::strerror(errno);
    return entries;
  }
  struct stat self {};
  // The folder's identity, not its path: a link that leads back up the tree is seen as walked.
  if (fstat(dirfd(dir), &self) != 0 || !m_walked.insert({self.st_dev, self.st_ino}).second) {
    closedir(dir);
    return entries;
  }
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;  // hidden, and "." and ".."
    bool folder = e->d_type == DT_DIR;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat target {};
      if (fstatat(dirfd(dir), e->d_name, &target, 0) != 0) continue;  // a broken link
      folder = S_ISDIR(target.st_mode);
      if (!folder && !S_ISREG(target.st_mode)) continue;
    } else if (!folder && e->d_type != DT_REG) {
      continue;  // FIFOs, sockets, devices
    }
    QString name = QFile::decodeName(e->d_name);
    if (!folder && !SongExtensions().contains(FileExtension(name))) continue;
    entries.push_back({std::move(name), folder});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return CompareNaturally(a.name, b.name) < 0;
  });
  return entries;
}

void FolderWalk::Walk(const QByteArray& path) {
  // Read whole and closed before going down: a deep tree holds no open folders.
  const QByteArray folder = path.endsWith('/') ? path : path + '/';  // "/" itself ends in one
  const QString prefix = QFile::decodeName(folder);
  for (const Entry& entry : ReadEntries(path)) {
    if (m_result.capped) return;
    if (entry.folder) {
      Walk(folder + QFile::encodeName(entry.name));
    } else if (m_result.songs.size() >= m_cap) {
      m_result.capped = true;
    } else {
      m_result.songs.push_back(prefix + entry.name);
    }
  }
}

}  // namespace

int CompareNaturally(QStringView a, QStringView b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsAsciiDigit(a[i]) && IsAsciiDigit(b[j])) {
      const auto [startA, endA] = DigitRun(a, i);
      const auto [startB, endB] = DigitRun(b, j);
      // Without leading zeros the longer run is the larger number; runs as long compare digit
      // by digit.
      if (endA - startA != endB - startB) return endA - startA < endB - startB ? -1 : 1;
      const int digits = a.mid(startA, endA - startA).compare(b.mid(startB, endB - startB));
      if (digits != 0) return digits;
      i = endA;
      j = endB;
      continue;
    }
    const char16_t x = a[i].toCaseFolded().unicode();
    const char16_t y = b[j].toCaseFolded().unicode();
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  return a.compare(b);
}

bool IsSongFolder(const QString& path) {
  return !SongExtensions().contains(FileExtension(path)) && QFileInfo(path).isDir();
}

FolderSongs SongsInFolder(const QString& folder, qsizetype cap) {
  return FolderWalk(cap).Run(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}
