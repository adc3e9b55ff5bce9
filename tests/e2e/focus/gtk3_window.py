# A GTK 3 program with a text field, as a user has one in front: its window and what the
# accessibility bridge says of it are watched by the hotkey focus test. It prints "ready" once
# shown and "key <X keycode>" for every key press that reaches it.
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def on_key(_window, event):
    print("key", event.hardware_keycode, flush=True)
    return False


window = Gtk.Window(title="Notes")
entry = Gtk.Entry()
entry.set_text("shopping list")
window.add(entry)
window.connect("key-press-event", on_key)
window.connect("destroy", Gtk.main_quit)
window.show_all()
print("ready", flush=True)
Gtk.main()
