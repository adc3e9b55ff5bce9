// What the settings hive costs: parsing a hive of 10k, 20k and 40k values (time must grow
// linearly; the fitted complexity is printed), one value wrapped over 40k lines, a write of one
// setting into a large hive (set, serialise), and the settings store's reads at start-up over a
// hive file of 40k values (1.1 MB) and its writes there (synced to disk).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "bench_smoke.h"
#include "platform/registry/registry_hive.h"
#include "platform/registry/registry_store.h"

namespace {

const QString kKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer");

// A hive of about 24 bytes a value, like the one of the report: 40k values, 0.95 MB.
QByteArray HiveOf(int values) {
  QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer]\n";
  for (int i = 0; i < values; ++i) text += "\"Value" + QByteArray::number(i) + "\"=dword:0000" + QByteArray::number(1000 + i % 9000) + "\n";
  return text;
}

void BM_HiveParse(benchmark::State& state) {
  const QByteArray text = HiveOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RegistryHive::Parse(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * text.size());
  state.counters["MB"] = text.size() / 1e6;
}
BENCHMARK(BM_HiveParse)->Arg(xqbench::Work(10000, 100))->Arg(xqbench::Work(20000, 100))->Arg(xqbench::Work(40000, 100))->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_HiveParseWrappedValue(benchmark::State& state) {
  QByteArray text = "Windows Registry Editor Version 5.00\n[K]\n\"v\"=hex:";
  for (int i = 0; i < state.range(0); ++i) text += "0f,\\\n  ";
  text += "ff\n";
  for (auto _ : state) benchmark::DoNotOptimize(RegistryHive::Parse(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HiveParseWrappedValue)->Arg(xqbench::Work(10000, 100))->Arg(xqbench::Work(20000, 100))->Arg(xqbench::Work(40000, 100))->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_HiveSetAndSerialize(benchmark::State& state) {
  auto hive = RegistryHive::Parse(HiveOf(static_cast<int>(state.range(0))));
  quint32 volume = 0;
  for (auto _ : state) {
    ++volume;
    hive->SetValue(kKey, RegValue{QStringLiteral("Volume"), kRegDword,
                                  QByteArray(reinterpret_cast<const char*>(&volume), 4)});
    benchmark::DoNotOptimize(hive->Serialize());
  }
}
BENCHMARK(BM_HiveSetAndSerialize)->Arg(xqbench::Work(40000, 100))->Unit(benchmark::kMicrosecond);

// The window reads eight settings before it appears.
void BM_StoreStartUpReads(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/registry.reg";
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(HiveOf(static_cast<int>(state.range(0))));
  file.close();
  for (auto _ : state) {
    RegistryStore store(path);
    int32_t value = 0;
    for (const char* name : {"ShowWindow", "ReadLrc", "sound_re", "Volume", "VoiceVolume",
                             "VoiceSpeed", "Volume", "Value7"})
      store.ReadRegInt(QString::fromLatin1(name), &value);
    benchmark::DoNotOptimize(store.ReadRegVoiceName());
  }
}
BENCHMARK(BM_StoreStartUpReads)->Arg(xqbench::Work(40000, 100))->Unit(benchmark::kMillisecond);

void BM_StoreWrite(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/registry.reg";
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(HiveOf(static_cast<int>(state.range(0))));
  file.close();
  RegistryStore store(path);
  int32_t volume = 0;
  for (auto _ : state) store.WriteRegInt(QStringLiteral("Volume"), ++volume);
}
BENCHMARK(BM_StoreWrite)->Arg(xqbench::Work(40000, 100))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
