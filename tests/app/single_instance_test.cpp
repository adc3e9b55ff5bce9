// The running copy's side of the single-instance socket: every request that reaches it is
// answered, however its bytes arrive (several lines in one write, one line in pieces).
#include <gtest/gtest.h>

#include <QLocalSocket>

#include <vector>

#include "app/single_instance.h"
#include "support/temp_env.h"

namespace {

TEST(SingleInstance, EveryRequestIsAnsweredHoweverItsBytesArrive) {
  SingleInstance instance;
  ASSERT_TRUE(instance.Start());
  std::vector<PlayerActionId> requested;
  QObject::connect(&instance, &SingleInstance::actionRequested,
                   [&](PlayerActionId id) { requested.push_back(id); });
  instance.Serve();

  QLocalSocket client;
  client.connectToServer(SingleInstance::SocketPath());
  ASSERT_TRUE(client.waitForConnected(2000));
  QByteArray answers;
  const auto answered = [&](int lines) {
    return xqtest::WaitFor([&] {
      answers += client.readAll();
      return answers.count('\n') >= lines;
    });
  };

  // Three requests in one write: each gets its answer, in order.
  client.write("action next-song\naction no-such-action\naction stop\n");
  client.flush();
  EXPECT_TRUE(answered(3)) << answers.toStdString();
  EXPECT_EQ(answers.toStdString(), "done\nunknown\ndone\n");
  // Answered on the server's thread; the actions reach this one through its loop.
  xqtest::WaitFor([&] { return requested.size() == 2; });
  EXPECT_EQ(requested, (std::vector{PlayerActionId::NextSong, PlayerActionId::Stop}));

  // A request in two pieces is answered once its line is whole.
  answers.clear();
  requested.clear();
  client.write("action play-");
  client.flush();
  xqtest::WaitFor([] { return false; }, 100);
  EXPECT_TRUE(answers.isEmpty() && client.bytesAvailable() == 0) << "answered half a request";
  client.write("pause\n");
  client.flush();
  EXPECT_TRUE(answered(1));
  EXPECT_EQ(answers.toStdString(), "done\n");
  xqtest::WaitFor([&] { return requested.size() == 1; });
  EXPECT_EQ(requested, std::vector{PlayerActionId::PlayPause});
}

}  // namespace
