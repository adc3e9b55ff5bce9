/*
 * Keeps the window resources as constant tables and hands them out by id. The dialog and
 * accelerator lookups answer pointers into these tables, which the caller does not own and must
 * not delete. The icon is instead built anew on each call from images in Qt's resource system.
 */
#include "res/resources.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace {

// Row order is tab order, not screen order: fast forward (x 85) comes before rewind (x 60).
// Sorting the rows by position would change how the keyboard moves through the window.
const DialogTemplate kPlayerDialog = {
    IDD_XQPLAYER_DIALOG, "Plumtone", 0, 0, 275, 185, true,
    {
        {IDC_PLAY, ControlKind::DefPushButton, "播放", 10, 10, 20, 15, kStyleTabStop},
        {IDC_STOP, ControlKind::DefPushButton, "停止", 35, 10, 20, 15, kStyleTabStop},
        {IDC_FASTFORWARD, ControlKind::DefPushButton, "快进", 85, 10, 20, 15, kStyleTabStop},
        {IDC_REWIND, ControlKind::PushButton, "快退", 60, 10, 20, 15, kStyleTabStop},
        {IDC_VOLUP, ControlKind::PushButton, "升高音量", 155, 10, 40, 15, kStyleTabStop},
        {IDC_VOLDOWN, ControlKind::PushButton, "降低音量", 110, 10, 40, 15, kStyleTabStop},
        {IDC_NEXT, ControlKind::DefPushButton, "下一曲", 235, 10, 30, 15, kStyleTabStop},
        {IDC_PREV, ControlKind::DefPushButton, "上一曲", 200, 10, 30, 15, kStyleTabStop},
        {IDC_CHOOSE, ControlKind::DefPushButton, "选择文件", 180, 55, 40, 15, kStyleTabStop},
        {IDC_PLAYMODE, ControlKind::DefPushButton, "播放模式", 225, 55, 40, 15, kStyleTabStop},
        {IDC_LYRIC, ControlKind::StaticText, "LRC歌词显示区域", 10, 35, 255, 10,
         kStyleCentre},
        {IDC_LIST, ControlKind::ListView, "", 10, 75, 255, 100, kStyleTabStop},
        {IDC_LISTLABEL, ControlKind::StaticText, "歌曲列表", 10, 60, 40, 10, kStyleCentre},
    }};

const DialogTemplate kAboutDialog = {IDD_ABOUTBOX, "关于 XQPlayer", 0, 0, 170, 62, false, {}};

// Virtual-key codes of the entries.
constexpr int kVkSpace = 0x20, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;

// The first flag is Alt, which every entry but Space needs. A letter's virtual-key code is its
// capital ASCII code.
const AcceleratorTable kAccelerators = {
    IDR_ACCELERATOR,
    {
        {true, false, false, kVkLeft, IDC_REWIND},
        {true, false, false, kVkDown, IDC_VOLDOWN},
        {true, false, false, kVkUp, IDC_VOLUP},
        {false, false, false, kVkSpace, IDC_PLAY},
        {true, false, false, 'O', IDC_CHOOSE},
        {true, false, false, 'R', IDC_PLAYMODE},
        {true, false, false, kVkRight, IDC_FASTFORWARD},
        {true, false, false, 'T', IDC_STOP},
    }};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
  if (id == IDD_XQPLAYER_DIALOG) return &kPlayerDialog;
  if (id == IDD_ABOUTBOX) return &kAboutDialog;
  return nullptr;
}

const AcceleratorTable* LoadAcceleratorTable(int id) {
  return id == IDR_ACCELERATOR ? &kAccelerators : nullptr;
}

QString LoadResourceString(int id) {
  if (id == IDS_ABOUTBOX) return QStringLiteral("关于 XQPlayer(&A)...");
  return {};
}

QIcon LoadAppIcon() {
  // Registers the icon resource before its paths are read, as is needed when it is linked from a
  // static library. The macro does not work inside a namespace, so this function stays outside
  // one.
  Q_INIT_RESOURCE(icons);
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 72, 96, 128}) {
    // Read as the PNG files they are: left to guess the format, the reader loads every image
    // format plugin installed (JPEG, GIF, ICO...) to ask each one first.
    QImageReader reader(QStringLiteral(":/xqplayer/icons/xqplayer-%1.png").arg(size), "png");
    // Naming the format is not enough, as detection is on by default.
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    // A size that cannot be read is left out; if none can, the icon is null.
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}
