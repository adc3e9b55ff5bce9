// GLib first: the toolkit's "signals" keyword would clash with member names in its headers.
#include <gio/gio.h>

#include "app/global_keys_gnome.h"

#include <QLoggingCategory>
#include <QStringList>

#include "app/action_keys.h"
#include "app/player_actions.h"

Q_LOGGING_CATEGORY(lcGnomeKeys, "xqplayer.gnomekeys")

namespace {

constexpr char kMediaKeysSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char kListKey[] = "custom-keybindings";
constexpr char kEntrySchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char kEntryDir[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
constexpr char kOurStem[] = "xqplayer-";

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

QString EntryPath(std::string_view actionName) {
  return QString::fromLatin1(kEntryDir) + QLatin1String(kOurStem) +
         QString::fromLatin1(actionName.data(), qsizetype(actionName.size())) + QLatin1Char('/');
}

bool IsOurs(const QString& path) {
  return path.startsWith(QLatin1String(kEntryDir) + QLatin1String(kOurStem));
}

QStringList ReadList(GSettings* settings) {
  QStringList out;
  gchar** paths = g_settings_get_strv(settings, kListKey);
  for (gchar** p = paths; p && *p; ++p) out << QString::fromUtf8(*p);
  g_strfreev(paths);
  return out;
}

void WriteList(GSettings* settings, const QStringList& list) {
  std::vector<QByteArray> bytes;
  for (const QString& s : list) bytes.push_back(s.toUtf8());
  std::vector<const gchar*> strv;
  for (const QByteArray& b : bytes) strv.push_back(b.constData());
  strv.push_back(nullptr);
  g_settings_set_strv(settings, kListKey, strv.data());
}

GSettings* OpenEntry(const QString& path) {
  return g_settings_new_with_path(kEntrySchema, path.toUtf8().constData());
}

}  // namespace

GnomeShortcutsResult BindGnomeShortcuts(const QString& program) {
  if (!HaveSchemas()) return GnomeShortcutsResult::NoSchema;
  gchar* quoted = g_shell_quote(program.toUtf8().constData());
  const QString command = QString::fromUtf8(quoted) + QStringLiteral(" --action ");
  g_free(quoted);

  GSettings* media = g_settings_new(kMediaKeysSchema);
  QStringList list = ReadList(media);
  for (const PlayerAction& action : PlayerActions()) {
    const QString path = EntryPath(action.name);
    GSettings* entry = OpenEntry(path);
    const QByteArray name = QString::fromStdU16String(std::u16string(action.description)).toUtf8();
    const QByteArray run =
        (command + QString::fromLatin1(action.name.data(), qsizetype(action.name.size()))).toUtf8();
    g_settings_set_string(entry, "name", name.constData());
    g_settings_set_string(entry, "command", run.constData());
    g_settings_set_string(entry, "binding", GnomeBinding(action.keys).toUtf8().constData());
    g_object_unref(entry);
    if (!list.contains(path)) list << path;
  }
  WriteList(media, list);
  g_object_unref(media);
  g_settings_sync();
  return GnomeShortcutsResult::Done;
}

GnomeShortcutsResult UnbindGnomeShortcuts() {
  if (!HaveSchemas()) return GnomeShortcutsResult::NoSchema;
  GSettings* media = g_settings_new(kMediaKeysSchema);
  QStringList list = ReadList(media);
  for (const QString& path : list) {
    if (!IsOurs(path)) continue;
    GSettings* entry = OpenEntry(path);
    for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry, key);
    g_object_unref(entry);
  }
  list.removeIf(IsOurs);
  WriteList(media, list);
  g_object_unref(media);
  g_settings_sync();
  return GnomeShortcutsResult::Done;
}

bool HasGnomeShortcutsOfOurs() {
  if (!HaveSchemas()) return false;
  GSettings* media = g_settings_new(kMediaKeysSchema);
  const QStringList list = ReadList(media);
  g_object_unref(media);
  return std::any_of(list.begin(), list.end(), IsOurs);
}
