// A station's list fetched through GStreamer's network source from real servers on the loopback
// address: whole, bounded in size without a cut line, and each way it fails with its reason, in
// bounded time.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <string>
#include <thread>

#include "platform/mci/address_fetcher.h"
#include "support/stream_servers.h"

namespace {

constexpr char kPls[] = "[playlist]\nFile1=http://radio.example.org/live\nTitle1=Radio\nNumberOfEntries=1\n";

TEST(AddressFetch, FetchesBoundedAndSaysWhyNot) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const auto& [name, bytes] : {std::pair{"station.pls", std::string(kPls)},
                                    std::pair{"big.m3u", std::string(3000, 'a') + "\n" + std::string(3000, 'b') + "\n"}}) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  xqtest::PlainHttpServer server(dir.path());
  ASSERT_TRUE(server.IsRunning());
  xqtest::SilentServer silent;
  const std::atomic<bool> never{false};
  const struct {
    QString address;
    FetchedText fetched;
  } cases[] = {
      {server.Url("station.pls"), {kPls}},
      {server.Url("big.m3u"), {std::string(3000, 'a') + "\n"}},  // the limit cut the second line
      {server.Url("gone.pls"), {"", OpenFailure::NotFound}},
      {QString("http://127.0.0.1:%1/x.pls").arg(xqtest::FreeLoopbackPort()), {"", OpenFailure::CannotConnect}},
      {silent.Url("never.pls"), {"", OpenFailure::TimedOut}},
  };
  // Each ends by its deadline at the latest (1.5 s; the bound here leaves room for a loaded machine,
  // while a fetch that waited on the server without end would run into the tenfold).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(FetchAddressGst(c.address, 5000, 1500, &never), c.fetched);
    EXPECT_LT(took.elapsed(), 15000);
  }

  // A cancel ends a fetch that waits on a silent server long before its deadline (10 s).
  std::atomic<bool> cancelled{false};
  QElapsedTimer took;
  took.start();
  std::thread cancel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancelled = true;
  });
  EXPECT_EQ(FetchAddressGst(silent.Url("never.pls"), 5000, 10000, &cancelled).failure, OpenFailure::TimedOut);
  cancel.join();
  EXPECT_LT(took.elapsed(), 6000);
}

}  // namespace
