// The song list: the choose-file command, the open-file dialog, and the listing of songs, folders
// and playlist files (read off the UI thread by SongListReader) with what is said about it.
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
#include "playback/playlist_text.h"
#include "playback/song_listing.h"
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

// The list is replaced when the listing comes, not before: two commands given while a folder is
// walked are listed in the order given, the later one last.
void CXQPlayerDlg::ListChosenFiles(const QStringList& paths, bool stopAtUnreadable) {
  m_songLists->List(paths, FolderSongCap(), stopAtUnreadable, [this](const SongListing& listing) {
    m_playlist.clear();
    m_list->clear();
    AddListing(listing);
    if (listing.stopped) {
      ReportUnreadablePlaylist(listing.unreadable.first());
      return;
    }
    SendMci(QStringLiteral("close sound"));
    m_curIndex = 0;
    PlayItem(0);
    AnnounceCurrentSong();
  });
}

int CXQPlayerDlg::AddListing(const SongListing& listing) {
  const int before = m_list->count();
  QStringList rows;
  rows.reserve(listing.rows.size());
  for (const ListedRow& row : listing.rows) {
    m_playlist.push_back(row.path);
    rows << row.text;
  }
  m_list->addItems(rows);  // one insertion: a large folder is not thousands of layout passes
  if (listing.scrollTo >= 0) m_list->scrollToItem(m_list->item(before + listing.scrollTo));
  for (const ListingNote& note : listing.notes) {
    if (!note.refused.isEmpty()) ReportRefusedAddresses(note.refused);
    else ReportCappedFolder(note.cappedFolder, FolderSongCap());
  }
  if (!listing.stopped) {
    for (const QString& path : listing.unreadable) qCWarning(lcPlaylist) << "cannot read the playlist file" << path;
  }
  return m_list->count() - before;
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

void CXQPlayerDlg::OpenFiles(const QStringList& paths) {
  m_playlist.clear();
  m_list->clear();
  ListChosenFiles(paths, false);
}

qsizetype CXQPlayerDlg::FolderSongCap() const {
  return m_services.folderSongCap > 0 ? m_services.folderSongCap : kFolderSongCap;
}
