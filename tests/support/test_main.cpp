// Test entry point: a private HOME and an application object, so widget and event-loop code runs
// in every test program (offscreen unless the test's environment names another platform).
#include <gtest/gtest.h>

#include <QApplication>

#include "support/temp_env.h"

int main(int argc, char** argv) {
  xqtest::UseTempEnvironment();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
