#include "platform/registry/registry_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <mutex>
#include <optional>

#include "platform/registry/newest_state_writer.h"
#include "platform/registry/registry_hive.h"
#include "platform/text/little_endian.h"

Q_LOGGING_CATEGORY(lcRegistry, "xqplayer.registry")

namespace {

const QString kKeyPath = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer");
const QString kVoiceName = QStringLiteral("VoiceName");

enum class HiveState { Missing, Readable, Broken, Unreadable };

}  // namespace

// The file as last seen, and its parsed hive when it was readable.
struct RegistryStore::Cache {
  bool valid = false;              // false: read the file again
  std::optional<FileStamp> stamp;  // none while the file is missing
  HiveState state = HiveState::Missing;
  std::optional<RegistryHive> hive;

  // Reads and parses the file again only when its stamp differs from the one last seen.
  void Refresh(const QString& path) {
    const std::optional<FileStamp> now = StampOf(path);
    if (valid && now == stamp) return;
    valid = true;
    stamp = now;
    hive.reset();
    if (!now) {
      state = HiveState::Missing;
      return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      state = HiveState::Unreadable;
      valid = false;  // no stamp to trust: the next call tries again
      return;
    }
    hive = RegistryHive::Parse(file.readAll());
    state = hive ? HiveState::Readable : HiveState::Broken;
    // A file replaced between the stamp and the read is read again next time.
    if (StampOf(path) != now) valid = false;
  }
};

// What the writer's thread tells of the writes that have run.
struct RegistryStore::Landed {
  std::mutex mutex;
  uint64_t last = 0;               // the newest write that has run (writes are numbered from 1)
  std::optional<FileStamp> stamp;  // the file it wrote; none when it failed
  bool told = true;                // Settle has taken in the newest write's outcome
};

RegistryStore::RegistryStore(QString path, FileSyncCalls calls)
    : m_path(path.isEmpty() ? DefaultHivePath() : std::move(path)),
      m_calls(calls),
      m_cache(std::make_unique<Cache>()),
      m_landed(std::make_shared<Landed>()),
      m_writer(std::make_unique<NewestStateWriter>()) {}

RegistryStore::~RegistryStore() = default;
RegistryStore::RegistryStore(RegistryStore&&) noexcept = default;
RegistryStore& RegistryStore::operator=(RegistryStore&&) noexcept = default;

QString RegistryStore::DefaultHivePath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/xqplayer/registry.reg");
}

const RegistryHive* RegistryStore::Current() const {
  Settle();
  return m_cache->hive ? &*m_cache->hive : nullptr;
}

// While a write waits, the parsed hive is newer than the file and is what reads answer. Once the
// newest has run, the file it wrote is the one the hive stands for; after a failure the file is
// read again.
void RegistryStore::Settle() const {
  Cache& cache = *m_cache;
  {
    const std::lock_guard lock(m_landed->mutex);
    if (m_landed->last < m_asked) return;
    if (!m_landed->told) {
      if (m_landed->stamp) cache.stamp = *m_landed->stamp;
      else cache.valid = false;
      m_landed->told = true;
    }
  }
  cache.Refresh(m_path);
}

bool RegistryStore::Flush(int waitMs) { return !m_writer || m_writer->Flush(waitMs); }

// Writes the value through a synced temporary file and a rename, so the hive is never half
// written. A hive that cannot be parsed is moved aside first; one that cannot be read is left
// alone. A value that already holds what is written leaves the file as it is.
void RegistryStore::StoreValue(const RegValue& value) {
  Cache& cache = *m_cache;
  Settle();
  switch (cache.state) {
    case HiveState::Unreadable:
      qCWarning(lcRegistry) << "settings file cannot be read, not written:" << m_path;
      return;
    case HiveState::Broken: {
      const QString aside =
          m_path + QStringLiteral(".broken-") +
          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
      if (!QFile::rename(m_path, aside)) {
        qCWarning(lcRegistry) << "unreadable settings file cannot be moved aside:" << m_path;
        return;
      }
      qCWarning(lcRegistry) << "unreadable settings file moved to" << aside;
      cache.hive.emplace();
      break;
    }
    case HiveState::Missing:
      cache.hive.emplace();
      break;
    case HiveState::Readable:
      break;
  }
  const bool changed = cache.hive->SetValue(kKeyPath, value);
  if (!changed && cache.state == HiveState::Readable) return;

  // From here the hive is what the file will hold; Settle learns whether it does.
  cache.state = HiveState::Readable;
  m_writer->Write([landed = m_landed, number = ++m_asked, path = m_path, calls = m_calls,
                   text = cache.hive->Serialize()] {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    FileStamp written;
    const bool ok = ReplaceFileAtomically(path, text, &error, &written, calls);
    if (!ok) qCWarning(lcRegistry) << "settings file cannot be written:" << path << error;
    const std::lock_guard lock(landed->mutex);
    landed->last = number;
    landed->told = false;
    // After a failure the file may still be the old one: it is read again.
    landed->stamp = ok ? std::optional(written) : std::nullopt;
  });
}

int RegistryStore::WriteRegInt(const QString& name, int32_t value) {
  const RegValue v{name, kRegDword, DwordLeBytes(static_cast<uint32_t>(value))};
  StoreValue(v);
  return 1;
}

int RegistryStore::ReadRegInt(const QString& name, int32_t* value) const {
  const RegistryHive* hive = Current();
  const RegValue* v = hive ? hive->FindValue(kKeyPath, name) : nullptr;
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
  for (const char16_t* p = name; p && *p; ++p) AppendUtf16Le(&v.data, *p);
  StoreValue(v);
  return 1;
}

QString RegistryStore::ReadRegVoiceName() const {
  const RegistryHive* hive = Current();
  const RegValue* v = hive ? hive->FindValue(kKeyPath, kVoiceName) : nullptr;
  if (!v) return {};
  // Read into a zero-filled buffer larger than the data, so the text ends at the first zero
  // character whether or not the stored value has one.
  QByteArray buf = v->data;
  buf.append(4, '\0');
  QString out;
  for (int i = 0; i + 1 < buf.size(); i += 2) {
    const char16_t c = Utf16LeUnit(buf[i], buf[i + 1]);
    if (c == 0) break;
    out += QChar(c);
  }
  return out;
}
