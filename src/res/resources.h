// The window resources as data: dialog templates 100 and 102, accelerator table 129, string 101
// and icon 128. Positions and sizes are in dialog units of the dialog font.
#pragma once

#include <QIcon>
#include <QString>

#include <vector>

enum class ControlKind { PushButton, DefPushButton, StaticText, ListView };

// Style bits of a control, as far as the window reads them. The list view's own style (list
// mode, one selection shown without focus, a border) is the only one it has and is built in.
enum ControlStyle : unsigned {
  kStyleTabStop = 1u << 0,
  kStyleCentre = 1u << 1,
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;  // UTF-8
  int x, y, cx, cy;  // dialog units
  unsigned style;
};

struct DialogTemplate {
  int id;
  const char* caption;  // UTF-8
  int x, y, cx, cy;     // dialog units
  bool visible;
  std::vector<ControlTemplate> controls;  // template order = tab order
};

// One accelerator: a virtual-key code with the modifiers that must be held, and its command.
struct AcceleratorEntry {
  bool alt;
  bool control;
  bool shift;
  int virtualKey;
  int command;
};

struct AcceleratorTable {
  int id;
  std::vector<AcceleratorEntry> entries;
};

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_XQPLAYER_DIALOG = 102;
constexpr int IDR_MAINFRAME = 128;
constexpr int IDR_ACCELERATOR = 129;
constexpr int IDM_ABOUTBOX = 16;

// Dialog ids of the player window's controls.
enum ControlId {
  IDC_PLAY = 1,
  IDC_CHOOSE = 3,
  IDC_REWIND = 5,
  IDC_VOLDOWN = 6,
  IDC_VOLUP = 7,
  IDC_PLAYMODE = 8,
  IDC_FASTFORWARD = 200,
  IDC_STOP = 201,
  IDC_LYRIC = 1001,
  IDC_LIST = 1002,
  IDC_LISTLABEL = 1003,
  IDC_PLAYTIME = 1004,  // how long a station has played; empty for a song with a length
  IDC_PREV = 1060,
  IDC_NEXT = 1560,
};

// Answers the template with the id, or null.
const DialogTemplate* FindDialogTemplate(int id);
// Answers the accelerator table with the id, or null.
const AcceleratorTable* LoadAcceleratorTable(int id);
// Answers the string with the id, or an empty text.
QString LoadResourceString(int id);
// The application icon: one image per size from 16 to 128 pixels.
QIcon LoadAppIcon();
