// Replacing a file whole, so that neither a crash nor a failing disk leaves it half written: the
// new contents go to a temporary file beside it, are synced, renamed over the old file, and the
// folder is synced so the rename itself lasts.
#pragma once

#include <QByteArray>
#include <QString>

// The system calls that can fail on a bad disk; tests put failing ones in their place.
struct FileSyncCalls {
  int (*sync)(int fd);
  int (*rename)(const char* from, const char* to);
};
FileSyncCalls SystemFileSyncCalls();

// Writes data to path through "<path>.tmp-<pid>-XXXXXX". Answers false, with the reason in
// *error, when any step fails; the old file is then untouched unless only the final sync of the
// folder failed, and the temporary file is gone. Temporary files left by writers that died
// (killed between creating and renaming theirs) are removed first. An existing file's permission
// bits are kept; a new file is readable by its owner only.
bool ReplaceFileAtomically(const QString& path, const QByteArray& data, QString* error,
                           const FileSyncCalls& calls = SystemFileSyncCalls());
