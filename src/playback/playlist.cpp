// The song list: the choose-file command, the open-file dialog, the playlist file reader and the
// songs of a folder.
#include <QComboBox>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

#include <array>
#include <string>

#include "app/xqplayer_dlg.h"
#include "playback/folder_songs.h"
#include "playback/media_types.h"
#include "playback/playlist_formats.h"
#include "playback/playlist_text.h"
#include "playback/song_path_finder.h"
#include "platform/mci/song_address.h"
#include "platform/text/utf16.h"

Q_LOGGING_CATEGORY(lcPlaylist, "xqplayer.playlist")

namespace {

struct FileFilter {
  const char16_t* label;
  QStringList patterns;
};

// The patterns of the newer types: the song types named by their extension and the M3U and PLS
// playlists.
QStringList NewTypePatterns() {
  QStringList patterns;
  for (const QString& extension : NamedSongExtensions()) patterns << "*." + extension;
  return patterns + QStringList{"*.m3u", "*.m3u8", "*.pls"};
}

// The filters in the order offered; the first is in force when the dialog opens. The first five
// labels are shown exactly as written (the first has a full-width opening parenthesis); the first
// filter's patterns also take the newer types, which the sixth filter lists alone.
const std::array<FileFilter, 6>& FileFilters() {
  static const std::array<FileFilter, 6> filters = {{
      {u"所有支持文件类型 （*.MP3;*.WMA;*.WAV;*.xq)",
       QStringList{"*.mp3", "*.wma", "*.wav", "*.xq"} + NewTypePatterns()},
      {u"MP3 文件 (*.mp3)", {"*.mp3"}},
      {u"WAV 文件 (*.WAV)", {"*.wav"}},
      {u"WMA 文件 (*.WMA)", {"*.wma"}},
      {u"歌单文件 (*.xq)", {"*.xq"}},
      {u"其他音频和歌单文件 (*.flac;*.ogg;*.oga;*.opus;*.m4a;*.aac;*.m3u;*.m3u8;*.pls)",
       NewTypePatterns()},
  }};
  return filters;
}

}  // namespace

bool CXQPlayerDlg::RunOpenFileDialogDefault(QStringList* paths) {
  QFileDialog dialog(this, QStringLiteral("打开"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  // Hidden and system files shown; without QDir::CaseSensitive the patterns ignore letter case.
  dialog.setFilter((dialog.filter() | QDir::Hidden | QDir::System) & ~QDir::CaseSensitive);
  QStringList labels;
  for (const FileFilter& filter : FileFilters()) labels << QStringView(filter.label).toString();
  dialog.setNameFilters(labels);
  dialog.selectNameFilter(labels.first());

  // QFileDialog takes a filter's patterns from the ASCII parentheses of its label, which the first
  // label does not have. The dialog's file model is given each filter's own patterns instead,
  // after the dialog has applied its reading of the label.
  auto* model = dialog.findChild<QFileSystemModel*>();
  auto* typeCombo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  const auto applyPatterns = [model, typeCombo] {
    const int index = typeCombo ? typeCombo->currentIndex() : 0;
    if (model && index >= 0 && index < static_cast<int>(FileFilters().size())) {
      model->setNameFilters(FileFilters()[static_cast<size_t>(index)].patterns);
    }
  };
  applyPatterns();
  connect(&dialog, &QFileDialog::filterSelected, &dialog, applyPatterns);
  if (typeCombo) {
    connect(typeCombo, &QComboBox::currentIndexChanged, &dialog, applyPatterns, Qt::QueuedConnection);
  }

  if (dialog.exec() != QDialog::Accepted) return false;
  *paths = dialog.selectedFiles();
  return true;
}

void CXQPlayerDlg::OnChooseFiles() {
  m_playlist.clear();
  m_list->clear();

  QStringList paths;
  const bool chosen = m_services.openFileDialog ? m_services.openFileDialog(&paths)
                                                : RunOpenFileDialogDefault(&paths);
  if (!chosen) return;  // the list stays empty; a song that plays goes on playing
  ListChosenFiles(paths);
}

void CXQPlayerDlg::ListChosenFiles(const QStringList& paths) {
  int row = m_list->count();
  for (m_selPos = 0; m_selPos < paths.size(); ++m_selPos) {
    const QString& path = paths[m_selPos];
    const SongSource source = SongSourceOf(path);
    if (source == SongSource::Refused) {
      ReportRefusedAddresses({path});
    } else if (source == SongSource::Path && IsSongFolder(path)) {
      AppendFolderSongs(path);
      row = m_list->count();
    } else if (source == SongSource::Path && PlaylistKindOf(path) != PlaylistKind::None) {
      if (!LoadPlaylistFile(path)) {
        ReportUnreadablePlaylist(path);
        return;
      }
      row = m_list->count();
    } else {
      m_list->insertItem(row, SongRowText(path));
      m_playlist.push_back(path);
      m_list->scrollToItem(m_list->item(row));
      ++row;
    }
  }
  SendMci(QStringLiteral("close sound"));
  m_curIndex = 0;
  PlayItem(0);
  AnnounceCurrentSong();
}

void CXQPlayerDlg::ReportUnreadablePlaylist(const QString& path) {
  // A message box of a hidden window is a modal wait nobody sees: the error is said instead.
  if (m_hidden != 0 || !isVisible()) {
    qCWarning(lcPlaylist) << "cannot read the playlist file" << path;
    const QString text = QStringLiteral("无法读取歌单文件 %1").arg(QFileInfo(path).fileName());
    m_speech.Speak(Utf16Of(text), 0);
    return;
  }
  QMessageBox::critical(this, QStringLiteral("Plumtone"),
                        QStringLiteral("无法读取歌单文件：\n%1").arg(path));
}

void CXQPlayerDlg::ReportRefusedAddresses(const QStringList& addresses) {
  for (const QString& address : addresses) {
    qCWarning(lcPlaylist).noquote() << "not played: the player opens only http and https addresses"
                                    << "and local files, not" << ShownAddress(address);
  }
  const QString text = QStringLiteral("不能播放 %1 地址：%2")
                           .arg(RefusedScheme(addresses.first()), ShownAddress(addresses.first()));
  // After the command that listed them, as for a capped folder: the song's name is said first.
  QTimer::singleShot(0, this, [this, text] {
    ActOnSongInfo(m_songInfo.NameDue());
    m_speech.Speak(Utf16Of(text), 1);
  });
}

void CXQPlayerDlg::AppendFolderSongs(const QString& folder) {
  const qsizetype cap = m_services.folderSongCap > 0 ? m_services.folderSongCap : kFolderSongCap;
  const FolderSongs found = SongsInFolder(folder, cap);
  QStringList rows;
  rows.reserve(found.songs.size());
  for (const QString& song : found.songs) {
    m_playlist.push_back(song);
    rows << SongRowText(song);
  }
  m_list->addItems(rows);  // one insertion: a large folder is not thousands of layout passes
  if (found.capped) ReportCappedFolder(folder, cap);
}

void CXQPlayerDlg::ReportCappedFolder(const QString& folder, qsizetype cap) {
  qCWarning(lcPlaylist).noquote() << "the folder" << folder << "holds more than" << cap
                                  << "songs; the first" << cap << "were listed";
  const QString text = QStringLiteral("文件夹 %1 中的歌曲超过 %2 首，只加入了前 %2 首")
                           .arg(QFileInfo(folder).fileName())
                           .arg(cap);
  // After the command that listed the folder has run to its end: its song's name is said first
  // and the song plays while a message box waits for the user.
  QTimer::singleShot(0, this, [this, text] {
    if (m_hidden != 0 || !isVisible()) {
      // A name still waiting for its tags is said now, so that it does not cut this off.
      ActOnSongInfo(m_songInfo.NameDue());
      m_speech.Speak(Utf16Of(text), 1);
      return;
    }
    QMessageBox::information(this, QStringLiteral("Plumtone"), text);
  });
}

int CXQPlayerDlg::AppendFiles(const QStringList& paths) {
  const int before = m_list->count();
  for (const QString& path : paths) {
    const SongSource source = SongSourceOf(path);
    if (source == SongSource::Refused) {
      ReportRefusedAddresses({path});
    } else if (source == SongSource::Path && IsSongFolder(path)) {
      AppendFolderSongs(path);
    } else if (source == SongSource::Path && PlaylistKindOf(path) != PlaylistKind::None) {
      if (!LoadPlaylistFile(path)) qCWarning(lcPlaylist) << "cannot read the playlist file" << path;
    } else {
      m_list->insertItem(m_list->count(), SongRowText(path));
      m_playlist.push_back(path);
    }
  }
  return m_list->count() - before;
}

void CXQPlayerDlg::OpenFiles(const QStringList& paths) {
  m_playlist.clear();
  m_list->clear();
  AppendFiles(paths);
  SendMci(QStringLiteral("close sound"));
  m_curIndex = 0;
  PlayItem(0);
  AnnounceCurrentSong();
}

int CXQPlayerDlg::LoadPlaylistFile(const QString& path) {
  std::string bytes;
  if (!ReadPlaylistBytes(path, &bytes)) return 0;

  int row = m_list->count();
  const PlaylistKind kind = PlaylistKindOf(path);
  if (kind == PlaylistKind::Xq) {
    // Each line is the song's path and its row text, unchanged.
    for (const QString& line : DecodePlaylistLines(bytes)) {
      if (IsSongFolder(line)) {
        AppendFolderSongs(line);
        row = m_list->count();
        continue;
      }
      m_playlist.push_back(line);
      m_list->insertItem(row++, line);
    }
    return 1;
  }
  if (kind != PlaylistKind::Pls && IsHlsPlaylist(bytes)) {
    // A stream's own playlist (HLS): the file is one station, played by GStreamer as a whole.
    m_playlist.push_back(QFileInfo(path).absoluteFilePath());
    m_list->insertItem(row, QFileInfo(path).completeBaseName());
    return 1;
  }
  // Songs named in another letter case than on disk are found (playlists made on Windows).
  SongPathFinder finder;
  QStringList refused;
  const QList<PlaylistEntry> entries =
      DecodePlaylist(kind, bytes, QFileInfo(path).absolutePath(), &refused);
  if (!refused.isEmpty()) ReportRefusedAddresses(refused);
  for (const PlaylistEntry& entry : entries) {
    const QString song = IsSongAddress(entry.path) ? entry.path : finder.Find(entry.path);
    if (!IsSongAddress(song) && IsSongFolder(song)) {
      AppendFolderSongs(song);
      row = m_list->count();
      continue;
    }
    m_playlist.push_back(song);
    m_list->insertItem(row++, entry.title.isEmpty() ? SongRowText(song) : entry.title);
  }
  return 1;
}
