// Files dragged onto the player window: songs, folders and playlist files dropped there fill the
// song list as choosing them in the open-file dialog does; so do links dragged from a browser to
// a station or a song on the web.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "app/xqplayer_dlg.h"
#include "playback/folder_songs.h"
#include "playback/media_types.h"
#include "platform/mci/song_address.h"

namespace {

// The local files of a drag that the player takes, in the drag's order: songs and playlist files
// by their names, and folders, and http(s) addresses whatever they name (a station's address has
// no song extension). Other files (a cover picture among the songs) and schemes are left out.
QStringList DroppedPaths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    const QString address = url.toString(QUrl::FullyEncoded);
    if (IsSongAddress(address)) {
      paths << address;
      continue;
    }
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (SongExtensions().contains(FileExtension(path)) ||
        PlaylistKindOf(path) != PlaylistKind::None || IsSongFolder(path)) {
      paths << path;
    }
  }
  return paths;
}

}  // namespace

void CXQPlayerDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedPaths(event->mimeData()).isEmpty()) return;  // ignored: the cursor says "no"
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CXQPlayerDlg::dropEvent(QDropEvent* event) {
  const QStringList paths = DroppedPaths(event->mimeData());
  if (paths.isEmpty()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // Listed once the drop has ended: the file manager is not held while a large folder is walked
  // or a message box waits.
  QTimer::singleShot(0, this, [this, paths] {
    m_playlist.clear();
    m_list->clear();
    ListChosenFiles(paths);
  });
}
