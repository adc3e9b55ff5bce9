// GLib first: the toolkit's "signals" keyword would clash with member names in its headers.
#include <gio/gio.h>

#include "app/global_keys_gnome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/action_keys.h"
#include "app/player_actions.h"
#include "platform/registry/registry_store.h"

Q_LOGGING_CATEGORY(lcGnomeKeys, "xqplayer.gnomekeys")

namespace {

// GNOME keeps a custom shortcut in two places: the list under kListKey holds its path, and the
// entry at that path holds name, command and binding. The functions below keep both in step,
// resetting an entry whenever its path leaves the list.
constexpr char kMediaKeysSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char kListKey[] = "custom-keybindings";
constexpr char kEntrySchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char kEntryDir[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
constexpr char kOurStem[] = "xqplayer-";
// Begins with kOurStem, so IsOurs holds for both kinds of entry and IsAutomatic for this one only.
constexpr char kAutomaticStem[] = "xqplayer-auto-";
// Where the keys GNOME already gives a meaning to are kept, when the user changed them.
constexpr const char* kKeybindingSchemas[] = {
    "org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings", "org.gnome.mutter.wayland.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys"};

// GLib aborts the program when g_settings_new is given a schema that is not installed, so the
// schemas are looked up before settings are opened. A null key asks for the schema alone.
bool HasSchema(const char* id, const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (!schema) return false;
  const bool ok = !key || g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  return ok;
}

bool HaveSchemas() {
  return HasSchema(kMediaKeysSchema, kListKey) && HasSchema(kEntrySchema, "binding");
}

QString NameOf(std::string_view actionName) {
  return QString::fromLatin1(actionName.data(), qsizetype(actionName.size()));
}

// GSettings requires the slash at the end of the path. For an action named "next", an automatic
// entry ends in "xqplayer-auto-next/", a requested one in "xqplayer-next/".
QString EntryPath(const QString& actionName, GnomeShortcutsOrigin origin) {
  return QString::fromLatin1(kEntryDir) +
         QLatin1String(origin == GnomeShortcutsOrigin::Automatic ? kAutomaticStem : kOurStem) +
         actionName + QLatin1Char('/');
}

bool IsOurs(const QString& path) {
  return path.startsWith(QLatin1String(kEntryDir) + QLatin1String(kOurStem));
}

bool IsAutomatic(const QString& path) {
  return path.startsWith(QLatin1String(kEntryDir) + QLatin1String(kAutomaticStem));
}

QStringList ReadList(GSettings* settings) {
  QStringList out;
  gchar** paths = g_settings_get_strv(settings, kListKey);
  for (gchar** p = paths; p && *p; ++p) out << QString::fromUtf8(*p);
  g_strfreev(paths);
  return out;
}

// strv only points into the texts that bytes owns, so bytes has to outlive the call that stores
// them. The null at the end marks the end of the array for GLib.
void WriteList(GSettings* settings, const QStringList& list) {
  std::vector<QByteArray> bytes;
  for (const QString& s : list) bytes.push_back(s.toUtf8());
  std::vector<const gchar*> strv;
  for (const QByteArray& b : bytes) strv.push_back(b.constData());
  strv.push_back(nullptr);
  g_settings_set_strv(settings, kListKey, strv.data());
}

// The entry schema has no path of its own, hence the explicit one. The caller owns the returned
// object and releases it with g_object_unref.
GSettings* OpenEntry(const QString& path) {
  return g_settings_new_with_path(kEntrySchema, path.toUtf8().constData());
}

QString ReadString(GSettings* settings, const char* key) {
  gchar* value = g_settings_get_string(settings, key);
  const QString out = QString::fromUtf8(value);
  g_free(value);
  return out;
}

// Takes the stored values out of the settings but leaves the path in the list; the caller removes
// that.
void ResetEntry(const QString& path) {
  GSettings* entry = OpenEntry(path);
  for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry, key);
  g_object_unref(entry);
}

// An accelerator in one spelling: "<Control><Super>right" for "<Primary><Super>Right" and
// "<Ctrl><Mod4>Right" alike; empty for no keys.
QString NormalBinding(const QString& accelerator) {
  static const std::pair<const char*, const char*> kAliases[] = {
      {"primary", "Control"}, {"control", "Control"}, {"ctrl", "Control"}, {"ctl", "Control"},
      {"super", "Super"},     {"mod4", "Super"},      {"alt", "Alt"},      {"mod1", "Alt"},
      {"shift", "Shift"},     {"meta", "Meta"},       {"hyper", "Hyper"}};
  QStringList mods;
  QString rest = accelerator.trimmed();
  while (rest.startsWith(u'<')) {
    const qsizetype end = rest.indexOf(u'>');
    // A '<' that is never closed ends the modifiers, and the remaining text counts as the key.
    if (end < 0) break;
    QString mod = rest.mid(1, end - 1).toLower();
    // Modifiers missing from the table stay as they are, in lower case, so they still compare
    // equal to themselves.
    for (const auto& [alias, name] : kAliases)
      if (mod == QLatin1String(alias)) mod = QLatin1String(name);
    if (!mods.contains(mod)) mods << mod;
    rest = rest.mid(end + 1);
  }
  // Modifiers without a key count as no keys.
  if (rest.isEmpty()) return {};
  // Sorting makes the order irrelevant: "<Shift><Alt>a" and "<Alt><Shift>a" both become
  // "<Alt><Shift>a".
  mods.sort();
  // Without modifiers the brackets stay empty, so "F5" becomes "<>f5". The result serves for
  // comparing only and is not written to the settings.
  return QLatin1Char('<') + mods.join(QStringLiteral("><")) + QLatin1Char('>') + rest.toLower();
}

// The keys of the user's own shortcuts: custom ones that are not ours, and GNOME's keybindings
// the user set.
QSet<QString> UsersOwnBindings(const QStringList& list) {
  QSet<QString> out;
  for (const QString& path : list) {
    // Were our own entries counted, binding a second time would find every key already taken by
    // the first.
    if (IsOurs(path)) continue;
    GSettings* entry = OpenEntry(path);
    const QString binding = NormalBinding(ReadString(entry, "binding"));
    g_object_unref(entry);
    if (!binding.isEmpty()) out.insert(binding);
  }
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  for (const char* id : kKeybindingSchemas) {
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
    if (!schema) continue;
    GSettings* settings = g_settings_new(id);
    gchar** keys = g_settings_schema_list_keys(schema);
    for (gchar** key = keys; key && *key; ++key) {
      if (std::strcmp(*key, kListKey) == 0) continue;  // paths, not keys
      // Null when the user has not changed the key, so GNOME's defaults do not count as taken.
      GVariant* value = g_settings_get_user_value(settings, *key);
      if (!value) continue;
      // A keybinding may be stored as one accelerator or as an array of them; values of other
      // types are passed over.
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        out.insert(NormalBinding(QString::fromUtf8(g_variant_get_string(value, nullptr))));
      } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        const gchar** strv = g_variant_get_strv(value, nullptr);
        for (const gchar** s = strv; s && *s; ++s) out.insert(NormalBinding(QString::fromUtf8(*s)));
        // Only the array is ours to free. The strings belong to value, which is therefore released
        // later.
        g_free(strv);
      }
      g_variant_unref(value);
    }
    g_strfreev(keys);
    g_object_unref(settings);
    g_settings_schema_unref(schema);
  }
  // Cleared bindings normalise to an empty string, which must not count as a key in use.
  out.remove(QString());
  return out;
}

// The command an entry of ours runs, up to the action's name: program --action .
QString CommandStem(const QString& program) {
  // GNOME splits the command by shell rules, so a path with spaces needs quoting: /opt/my
  // player/xq becomes '/opt/my player/xq' --action, followed by the action's name.
  gchar* quoted = g_shell_quote(program.toUtf8().constData());
  const QString stem = QString::fromUtf8(quoted) + QStringLiteral(" --action ");
  g_free(quoted);
  return stem;
}

// The action an entry of ours is for, from its path; empty for an action this program lacks.
QString ActionOfPath(const QString& path) {
  // Expects a path for which IsOurs holds. "xqplayer-auto-next/" loses its slash and then its
  // stem, leaving "next"; cutting only the shorter stem would leave "auto-next", which would not
  // name the action.
  QString name = path.mid(qsizetype(std::strlen(kEntryDir)));
  name.chop(1);  // the trailing slash
  name.remove(0, qsizetype(std::strlen(IsAutomatic(path) ? kAutomaticStem : kOurStem)));
  const auto& actions = PlayerActions();
  const bool known = std::any_of(actions.begin(), actions.end(),
                                 [&](const PlayerAction& a) { return NameOf(a.name) == name; });
  return known ? name : QString();
}

// The file's existence alone is the state; its text is not read back.
QString DeclinedMarkerPath() {
  return QFileInfo(RegistryStore::DefaultHivePath()).absolutePath() +
         QStringLiteral("/gnome-shortcuts-removed");
}

}  // namespace

GnomeBindOutcome BindGnomeShortcuts(const QString& program, GnomeShortcutsOrigin origin) {
  GnomeBindOutcome outcome;
  if (!HaveSchemas()) return outcome;
  outcome.result = GnomeShortcutsResult::Done;
  const QString command = CommandStem(program);

  GSettings* media = g_settings_new(kMediaKeysSchema);
  QStringList list = ReadList(media);
  // Read before the list is changed, and compared in normal form below, so different spellings of
  // the same keys still clash.
  const QSet<QString> taken = UsersOwnBindings(list);
  // Automatic entries give way to requested ones, and are not added beside them.
  if (origin == GnomeShortcutsOrigin::Requested) {
    // Reset while the list still names these paths; afterwards nothing would tell which entries to
    // clear.
    for (const QString& path : list)
      if (IsAutomatic(path)) ResetEntry(path);
    list.removeIf(IsAutomatic);
  }
  for (const PlayerAction& action : PlayerActions()) {
    const QString name = NameOf(action.name);
    const QString path = EntryPath(name, origin);
    const QString binding = GnomeBinding(action.keys);
    if (taken.contains(NormalBinding(binding))) {
      outcome.leftOut << name;
      // The user may have given these keys to something else since an earlier binding; the entry
      // made then is withdrawn.
      if (list.contains(path)) {
        ResetEntry(path);
        list.removeAll(path);
      }
      continue;
    }
    GSettings* entry = OpenEntry(path);
    const QByteArray description =
        QString::fromStdU16String(std::u16string(action.description)).toUtf8();
    const QByteArray run = (command + name).toUtf8();
    // The values are set before WriteList names a new path, so whoever watches the list finds a
    // filled entry.
    g_settings_set_string(entry, "name", description.constData());
    g_settings_set_string(entry, "command", run.constData());
    g_settings_set_string(entry, "binding", binding.toUtf8().constData());
    g_object_unref(entry);
    // Binding again updates an entry in place, without a duplicate and without moving it in the
    // list.
    if (!list.contains(path)) list << path;
  }
  WriteList(media, list);
  g_object_unref(media);
  // Counts the paths of ours now in the list, of both kinds, including those that were there
  // before this call.
  outcome.bound = int(std::count_if(list.begin(), list.end(), IsOurs));
  if (!outcome.leftOut.isEmpty())
    qCInfo(lcGnomeKeys).noquote() << "left out, their keys are the user's own shortcuts:"
                                  << outcome.leftOut.join(QStringLiteral(", "));
  return outcome;
}

GnomeShortcutsResult UnbindGnomeShortcuts() {
  if (!HaveSchemas()) return GnomeShortcutsResult::NoSchema;
  GSettings* media = g_settings_new(kMediaKeysSchema);
  QStringList list = ReadList(media);
  for (const QString& path : list)
    if (IsOurs(path)) ResetEntry(path);
  list.removeIf(IsOurs);
  WriteList(media, list);
  g_object_unref(media);
  return GnomeShortcutsResult::Done;
}

int RemoveAutomaticGnomeShortcuts(const QStringList& actionNames) {
  if (!HaveSchemas()) return 0;
  GSettings* media = g_settings_new(kMediaKeysSchema);
  QStringList list = ReadList(media);
  int removed = 0;
  for (const QString& name : actionNames) {
    // Built with the automatic stem, so a requested shortcut for the same action is left alone.
    const QString path = EntryPath(name, GnomeShortcutsOrigin::Automatic);
    if (!list.contains(path)) continue;
    ResetEntry(path);
    list.removeAll(path);
    ++removed;
  }
  // Nothing is written when nothing was removed, which spares GNOME a needless change.
  if (removed > 0) WriteList(media, list);
  g_object_unref(media);
  return removed;
}

// Rewrites only the command, so a name or key the user has edited in GNOME's settings survives.
// The result counts the entries that differed; at zero the caller skips the sync.
int RefreshGnomeShortcutCommands(const QString& program) {
  if (!HaveSchemas()) return 0;
  const QString stem = CommandStem(program);
  GSettings* media = g_settings_new(kMediaKeysSchema);
  const QStringList list = ReadList(media);
  g_object_unref(media);
  int refreshed = 0;
  for (const QString& path : list) {
    if (!IsOurs(path)) continue;
    const QString name = ActionOfPath(path);
    // An entry for an action this program does not have keeps its command.
    if (name.isEmpty()) continue;
    GSettings* entry = OpenEntry(path);
    const QString command = stem + name;
    if (ReadString(entry, "command") != command) {
      g_settings_set_string(entry, "command", command.toUtf8().constData());
      ++refreshed;
    }
    g_object_unref(entry);
  }
  return refreshed;
}

// Blocks until the pending writes are through. The functions above leave this call to their
// callers, who choose the thread to wait on.
void SyncGnomeSettings() { g_settings_sync(); }

bool HasGnomeShortcutsOfOurs() {
  if (!HaveSchemas()) return false;
  GSettings* media = g_settings_new(kMediaKeysSchema);
  const QStringList list = ReadList(media);
  g_object_unref(media);
  return std::any_of(list.begin(), list.end(), IsOurs);
}

bool IsGnomeSession() {
  // The variable is a colon-separated list, so "ubuntu:GNOME" matches. Whole names are compared,
  // not parts of them.
  const QStringList desktops =
      qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
  return std::any_of(desktops.begin(), desktops.end(), [](const QString& d) {
    return d.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0;
  });
}

bool GnomeAutoBindAllowed() {
  const QString off = qEnvironmentVariable("XQPLAYER_NO_GNOME_SHORTCUTS");
  // Unset, empty and "0" leave automatic binding on; other values, even "no", turn it off.
  if (!off.isEmpty() && off != QLatin1String("0")) return false;
  return !QFile::exists(DeclinedMarkerPath());
}

void SetGnomeAutoBindDeclined(bool declined) {
  const QString path = DeclinedMarkerPath();
  if (!declined) {
    // Removing a marker that does not exist has no effect, so this may be called at any time.
    QFile::remove(path);
    return;
  }
  // The directory may not exist yet if nothing has been saved there before.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile marker(path);
  if (marker.open(QIODevice::WriteOnly))
    marker.write("The player's GNOME shortcuts were removed; it does not add them at start.\n");
}
