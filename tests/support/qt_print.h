// Qt's texts in test failures: GoogleTest shows a QString as its text in quotes instead of its
// bytes. One definition for every test file (several are compiled as one unit).
#pragma once

#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
