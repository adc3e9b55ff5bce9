// Replacing a file whole, so that neither a crash nor a failing disk leaves it half written: the
// new contents go to a temporary file beside it, are synced, renamed over the old file, and the
// folder is synced so the rename itself lasts.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The system calls that can fail on a bad disk; tests put failing ones in their place.
struct FileSyncCalls {
  int (*sync)(int fd);
  int (*rename)(const char* from, const char* to);
};
FileSyncCalls SystemFileSyncCalls();

// What tells one version of a file from another without reading it: a replaced file has a new
// inode, a file written in place a new size or modification time.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// The stamp of the file at path; nullopt when there is none (or it cannot be examined).
std::optional<FileStamp> StampOf(const QString& path);

// Writes data to path through "<path>.tmp-<pid>-XXXXXX". Answers false, with the reason in
// *error, when any step fails; the old file is then untouched unless only the final sync of the
// folder failed, and the temporary file is gone. Temporary files left by writers that died
// (killed between creating and renaming theirs) are removed first. An existing file's permission
// bits are kept; a new file is readable by its owner only. *written (when given) receives the
// stamp of the new file.
bool ReplaceFileAtomically(const QString& path, const QByteArray& data, QString* error,
                           FileStamp* written = nullptr,
                           const FileSyncCalls& calls = SystemFileSyncCalls());
