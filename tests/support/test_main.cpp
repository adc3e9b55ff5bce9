// Test entry point: a private HOME and an application object, so widget and event-loop code runs
// in every test program (offscreen unless the test's environment names another platform), and a
// session bus of the process's own where its environment asks for one. Listing the tests needs
// none of it.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <memory>

#include "support/private_bus.h"
#include "support/temp_env.h"

namespace {

bool OnlyLists(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (OnlyLists(argc, argv)) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  }
  xqtest::UseTempEnvironment();
  const std::unique_ptr<xqtest::PrivateBus> bus = xqtest::UsePrivateSessionBusIfAsked();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int result = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  return result;
}
