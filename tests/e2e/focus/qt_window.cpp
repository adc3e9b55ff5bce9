// A Qt program with a text field, as a user has one in front: its window and what the
// accessibility bridge says of it are watched by the hotkey focus test. It prints "ready" once
// shown and "key <X keycode>" for every key press that reaches it.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <cstdio>

namespace {

class Field : public QLineEdit {
protected:
  void keyPressEvent(QKeyEvent* event) override {
    std::printf("key %u\n", event->nativeScanCode());
    std::fflush(stdout);
    QLineEdit::keyPressEvent(event);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Field field;
  field.setWindowTitle(QStringLiteral("Notes"));
  field.setText(QStringLiteral("shopping list"));
  field.show();
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
