// The settings store: named values under the player's key, kept in a hive file (by default
// ${XDG_CONFIG_HOME:-~/.config}/xqplayer/registry.reg). Every write is handed at once to a thread
// of the store's own (NewestStateWriter), which replaces the file atomically and synced, so no
// caller waits for the disk; reads answer the newest value at once. The parsed hive is kept
// between calls and, once every write has landed, parsed anew only when the file changed on disk
// (another inode, size or modification time), so another writer's values are read, and kept by
// the next write. UI thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "platform/registry/atomic_file.h"

class NewestStateWriter;
class RegistryHive;
struct RegValue;

class RegistryStore {
public:
  // The store over the hive file at path; an empty path: the user's default hive file.
  // calls: the file system's sync and rename (tests inject failing ones).
  explicit RegistryStore(QString path = {}, FileSyncCalls calls = SystemFileSyncCalls());
  ~RegistryStore();
  RegistryStore(RegistryStore&&) noexcept;
  RegistryStore& operator=(RegistryStore&&) noexcept;

  // The hive file in use.
  const QString& HivePath() const { return m_path; }
  // The user's default hive file, from XDG_CONFIG_HOME or HOME.
  static QString DefaultHivePath();

  // Stores value as a 4-byte REG_DWORD. Answers 1 in every case (a write that fails changes
  // nothing on disk, and once it has failed, reads answer what the disk holds).
  int WriteRegInt(const QString& name, int32_t value);
  // Copies the value's data (at most 4 bytes; a shorter value overwrites only its own bytes) into
  // *value and answers 1; answers 0 and leaves *value alone when the value is missing or longer.
  int ReadRegInt(const QString& name, int32_t* value) const;
  // Stores "VoiceName" as REG_SZ without a terminating zero; null stores a value with no data.
  int WriteRegVoiceName(const char16_t* name);
  // The "VoiceName" text up to its first zero character; empty when missing.
  QString ReadRegVoiceName() const;

  // Waits until every value stored is on disk (or its write has failed), up to waitMs; answers
  // whether that happened. The store's end waits too (NewestStateWriter::kEndWaitMs).
  bool Flush(int waitMs);

private:
  struct Cache;
  struct Landed;
  // The hive as the file holds it now; null when the file is missing, unreadable or broken.
  const RegistryHive* Current() const;
  // Takes in what the writer's thread tells, then refreshes the parsed hive from the file unless a
  // write still waits.
  void Settle() const;
  void StoreValue(const RegValue& value);

  QString m_path;
  FileSyncCalls m_calls;
  std::unique_ptr<Cache> m_cache;
  std::shared_ptr<Landed> m_landed;  // shared with the writer's thread
  uint64_t m_asked = 0;              // writes handed to the writer
  std::unique_ptr<NewestStateWriter> m_writer;  // last: ends (and waits) first
};
