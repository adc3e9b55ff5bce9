/*
 * Rebuilds a path name by name from the root, swapping in the spelling found on disk wherever the
 * written one does not exist. Folder listings are cached in the finder, so files added later go
 * unseen.
 */
#include "playback/song_path_finder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

QString SongPathFinder::Find(const QString& path) {
  if (!path.startsWith(u'/') || QFileInfo::exists(path)) return path;
  QString found;
  for (const QString& name : path.split(u'/', Qt::SkipEmptyParts)) {
    const QString exact = found + u'/' + name;
    if (QFileInfo::exists(exact)) {
      found = exact;
      continue;
    }
    const QStringList& names = NamesIn(found.isEmpty() ? QStringLiteral("/") : found);
    const auto match = std::find_if(names.begin(), names.end(), [&name](const QString& candidate) {
      return candidate.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (match == names.end()) return path;
    found += u'/' + *match;
  }
  return found.isEmpty() ? path : found;
}

const QStringList& SongPathFinder::NamesIn(const QString& folder) {
  auto it = m_names.find(folder);
  if (it == m_names.end()) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                   QDir::NoDotAndDotDot,
                                               QDir::Unsorted);
    // Makes the choice among several matches repeatable: for SONG.mp3, Song.mp3 wins over
    // song.mp3, as capitals sort first.
    std::sort(names.begin(), names.end());
    it = m_names.insert(folder, names);
  }
  return *it;
}
