/*
 * Builds the whole about box in its constructor: caption and size come from the dialog template,
 * and the children, owned by the dialog, sit at fixed places given in dialog units.
 */
#include "app/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/dialog_units.h"
#include "res/resources.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  const DialogTemplate* t = FindDialogTemplate(IDD_ABOUTBOX);
  setWindowTitle(QString::fromUtf8(t->caption));
  // CustomizeWindowHint drops the default title bar hints, so only those listed apply: no
  // minimize, maximize or help button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(DialogFont());
  // Needs the font set just above; built earlier, it would convert with the inherited font.
  const DialogUnits du(font());
  setFixedSize(du.ToPixels(QRect(t->x, t->y, t->cx, t->cy)).size());

  // The template names only the box itself; it shows the icon, the name and a button to close.
  auto* icon = new QLabel(this);
  icon->setPixmap(LoadAppIcon().pixmap(32, 32));
  icon->setGeometry(du.ToPixels(QRect(14, 14, 21, 20)));
  auto* name = new QLabel(QStringLiteral("Plumtone (XQPlayer) %1").arg(QStringLiteral(XQ_VERSION)), this);
  name->setGeometry(du.ToPixels(QRect(42, 14, 114, 8)));
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setGeometry(du.ToPixels(QRect(113, 41, 50, 14)));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
