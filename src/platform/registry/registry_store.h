// The settings store: named values under the player's key, kept in a hive file (by default
// ${XDG_CONFIG_HOME:-~/.config}/xqplayer/registry.reg). Every call goes to the file at once.
// UI thread only.
#pragma once

#include <QString>

#include <cstdint>

class RegistryStore {
public:
  // The store over the hive file at path; an empty path: the user's default hive file.
  explicit RegistryStore(QString path = {});

  // The hive file in use.
  const QString& HivePath() const { return m_path; }
  // The user's default hive file, from XDG_CONFIG_HOME or HOME.
  static QString DefaultHivePath();

  // Stores value as a 4-byte REG_DWORD. Answers 1 in every case (a write that fails changes nothing).
  int WriteRegInt(const QString& name, int32_t value);
  // Copies the value's data (at most 4 bytes; a shorter value overwrites only its own bytes) into
  // *value and answers 1; answers 0 and leaves *value alone when the value is missing or longer.
  int ReadRegInt(const QString& name, int32_t* value) const;
  // Stores "VoiceName" as REG_SZ without a terminating zero; null stores a value with no data.
  int WriteRegVoiceName(const char16_t* name);
  // The "VoiceName" text up to its first zero character; empty when missing.
  QString ReadRegVoiceName() const;

private:
  QString m_path;
};
