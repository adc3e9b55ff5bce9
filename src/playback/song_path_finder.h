// Where a playlist entry's song is on disk when the entry's letter case differs from the file's,
// as in playlists written on systems whose file names ignore case.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// One finder serves one playlist: it keeps the folder listings it reads, so many entries in one
// folder list it once. Called on the UI thread; it only stats and lists folders.
class SongPathFinder {
 public:
  // path itself when it exists or is not absolute; otherwise the existing path that differs from
  // it only in letter case, found folder by folder from the root: in each folder the name as
  // written when it exists, else the first name in code-unit order that equals it ignoring case.
  // path unchanged when a folder on the way has no such name.
  QString Find(const QString& path);

 private:
  const QStringList& NamesIn(const QString& folder);

  QHash<QString, QStringList> m_names;  // folder → its entries' names, sorted
};
