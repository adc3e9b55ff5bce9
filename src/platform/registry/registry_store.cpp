#include "platform/registry/registry_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cstring>
#include <optional>

#include "platform/registry/registry_hive.h"

Q_LOGGING_CATEGORY(lcRegistry, "xqplayer.registry")

namespace {

const QString kKeyPath = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer");
const QString kVoiceName = QStringLiteral("VoiceName");

enum class HiveState { Missing, Readable, Broken, Unreadable };

struct LoadedHive {
  HiveState state;
  std::optional<RegistryHive> hive;
};

LoadedHive LoadHive(const QString& path) {
  QFile file(path);
  if (!file.exists()) return {HiveState::Missing, std::nullopt};
  if (!file.open(QIODevice::ReadOnly)) return {HiveState::Unreadable, std::nullopt};
  auto hive = RegistryHive::Parse(file.readAll());
  if (!hive) return {HiveState::Broken, std::nullopt};
  return {HiveState::Readable, std::move(hive)};
}

// Writes the value through a temporary file and a rename, so the hive is never half written.
// A hive that cannot be parsed is moved aside first; one that cannot be read is left alone.
void StoreValue(const QString& path, const RegValue& value) {
  LoadedHive loaded = LoadHive(path);
  RegistryHive hive;
  switch (loaded.state) {
    case HiveState::Unreadable:
      qCWarning(lcRegistry) << "settings file cannot be read, not written:" << path;
      return;
    case HiveState::Broken: {
      const QString aside =
          path + QStringLiteral(".broken-") +
          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
      if (!QFile::rename(path, aside)) {
        qCWarning(lcRegistry) << "unreadable settings file cannot be moved aside:" << path;
        return;
      }
      qCWarning(lcRegistry) << "unreadable settings file moved to" << aside;
      break;
    }
    case HiveState::Readable:
      hive = std::move(*loaded.hive);
      break;
    case HiveState::Missing:
      break;
  }
  hive.SetValue(kKeyPath, value);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(hive.Serialize()) < 0 || !out.commit())
    qCWarning(lcRegistry) << "settings file cannot be written:" << path << out.errorString();
}

const RegValue* LookUp(const LoadedHive& loaded, const QString& name) {
  if (loaded.state != HiveState::Readable) return nullptr;
  return loaded.hive->FindValue(kKeyPath, name);
}

}  // namespace

RegistryStore::RegistryStore(QString path)
    : m_path(path.isEmpty() ? DefaultHivePath() : std::move(path)) {}

QString RegistryStore::DefaultHivePath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/xqplayer/registry.reg");
}

int RegistryStore::WriteRegInt(const QString& name, int32_t value) {
  RegValue v{name, kRegDword, QByteArray(4, '\0')};
  const uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) v.data[i] = static_cast<char>((u >> (8 * i)) & 0xff);
  StoreValue(m_path, v);
  return 1;
}

int RegistryStore::ReadRegInt(const QString& name, int32_t* value) const {
  const LoadedHive loaded = LoadHive(m_path);
  const RegValue* v = LookUp(loaded, name);
  if (!v || v->data.size() > 4) return 0;
  // The data is copied as stored: a shorter value overwrites only its own low-order bytes.
  uint32_t u = static_cast<uint32_t>(*value);
  for (int i = 0; i < v->data.size(); ++i) {
    u &= ~(0xffu << (8 * i));
    u |= static_cast<uint32_t>(static_cast<uchar>(v->data[i])) << (8 * i);
  }
  *value = static_cast<int32_t>(u);
  return 1;
}

int RegistryStore::WriteRegVoiceName(const char16_t* name) {
  RegValue v{kVoiceName, kRegSz, {}};
  for (const char16_t* p = name; p && *p; ++p) {
    v.data.append(static_cast<char>(*p & 0xff));
    v.data.append(static_cast<char>(*p >> 8));
  }
  StoreValue(m_path, v);
  return 1;
}

QString RegistryStore::ReadRegVoiceName() const {
  const LoadedHive loaded = LoadHive(m_path);
  const RegValue* v = LookUp(loaded, kVoiceName);
  if (!v) return {};
  // Read into a zero-filled buffer larger than the data, so the text ends at the first zero
  // character whether or not the stored value has one.
  QByteArray buf = v->data;
  buf.append(4, '\0');
  QString out;
  for (int i = 0; i + 1 < buf.size(); i += 2) {
    const char16_t c = static_cast<uchar>(buf[i]) | (static_cast<uchar>(buf[i + 1]) << 8);
    if (c == 0) break;
    out += QChar(c);
  }
  return out;
}
