// The settings hive as a round trip: a parsed text is written back byte for byte; its values,
// written afresh by the player's own rules, parse to the same values; and setting one value
// leaves every other value as it was.
#include <QList>
#include <QPair>

#include <cstdint>

#include "fuzz_check.h"
#include "platform/registry/registry_hive.h"

namespace {

using Values = QList<QPair<QString, RegValue>>;

Values Collect(const RegistryHive& hive) {
  Values out;
  hive.ForEachValue([&](const QString& key, const RegValue& v) { out.append({key, v}); });
  return out;
}

// Same values under the same keys; names and paths compare without regard to case.
void CheckSameValues(const Values& values, const RegistryHive& hive) {
  for (const auto& [key, v] : values) {
    const RegValue* found = hive.FindValue(key, v.name);
    FUZZ_CHECK(found);
    FUZZ_CHECK(found->type == v.type);
    FUZZ_CHECK(found->data == v.data);
  }
  FUZZ_CHECK(Collect(hive).size() == values.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  auto hive = RegistryHive::Parse(text);
  if (!hive) return 0;
  FUZZ_CHECK(hive->Serialize() == text);
  const Values values = Collect(*hive);

  RegistryHive fresh;
  for (const auto& [key, v] : values) fresh.SetValue(key, v);
  auto again = RegistryHive::Parse(fresh.Serialize());
  FUZZ_CHECK(again);
  CheckSameValues(values, *again);

  // The player sets one of its values: nothing else changes.
  const QString player = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer");
  const RegValue volume{QStringLiteral("Volume"), kRegDword, QByteArray("\x01\x02\x03\x04", 4)};
  hive->SetValue(player, volume);
  auto written = RegistryHive::Parse(hive->Serialize());
  FUZZ_CHECK(written);
  Values expected;
  bool replaced = false;
  for (auto [key, v] : values) {
    if (key.compare(player, Qt::CaseInsensitive) == 0 && v.name.compare(volume.name, Qt::CaseInsensitive) == 0) {
      v.type = volume.type;
      v.data = volume.data;
      replaced = true;
    }
    expected.append({key, v});
  }
  if (!replaced) expected.append({player, volume});
  CheckSameValues(expected, *written);
  return 0;
}
