// The application: start-up, the player window's life, and the end of the process.
#pragma once

#include <QStringList>

class CXQPlayerApp {
public:
  // Runs the whole program: closes a running copy, creates and initialises the player window,
  // hides it when the user had hidden it, runs its loop until it ends. Answers false (0) always,
  // after the program has run.
  bool InitInstance(const QStringList& arguments);
};
