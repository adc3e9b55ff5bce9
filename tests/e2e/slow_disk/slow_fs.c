// A read-only mirror of a folder whose files can be made slow, as a network share or a disk that
// spins up is: while the gate file exists, every open and read of a file waits until it is gone.
// Names and attributes answer at once, as a share with cached attributes does. The first wait of
// each open file is reported on standard output as "held <path>".
// A held request gives up when its caller is killed, as a network share's client does.
// With SLOW_FS_SYNC_GATE set to a path, the mirror is writable (as a state folder is) and every
// sync of a file or folder waits while that file exists, reported as "held fsync <path>", as on a
// busy disk.
// With SLOW_FS_LOOKUP_GATE set to a path, names and attributes (below the root) and folder listings
// wait while that file exists too, reported as "held lookup <path>", as on a share whose server
// went away.
// Usage: slow_fs <source folder> <gate file> <mount point> [FUSE options]
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* g_source;
static const char* g_gate;
static const char* g_syncGate;  // NULL: read-only, syncs answer at once
static const char* g_lookupGate;  // NULL: names and attributes answer at once

static int SourcePath(const char* path, char* out) {
  return snprintf(out, PATH_MAX, "%s%s", g_source, path) < PATH_MAX ? 0 : -ENAMETOOLONG;
}

// Answers -EINTR when the caller was interrupted meanwhile (killed, say); else 0.
static int WaitAt(const char* gate, const char* what, const char* path, int* reported) {
  while (gate && access(gate, F_OK) == 0) {
    if (fuse_interrupted()) return -EINTR;
    if (!*reported) {
      printf("held %s%s\n", what, path);
      fflush(stdout);
      *reported = 1;
    }
    usleep(5000);
  }
  return 0;
}

static int WaitAtGate(const char* path, int* reported) { return WaitAt(g_gate, "", path, reported); }

static int DoGetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  char full[PATH_MAX];
  if (SourcePath(path, full)) return -ENAMETOOLONG;
  if (strcmp(path, "/") != 0) {
    int reported = 0;
    const int interrupted = WaitAt(g_lookupGate, "lookup ", path, &reported);
    if (interrupted) return interrupted;
  }
  return lstat(full, st) == 0 ? 0 : -errno;
}

static int DoReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                     struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)offset, (void)fi, (void)flags;
  char full[PATH_MAX];
  if (SourcePath(path, full)) return -ENAMETOOLONG;
  int reported = 0;
  const int interrupted = WaitAt(g_lookupGate, "lookup ", path, &reported);
  if (interrupted) return interrupted;
  DIR* dir = opendir(full);
  if (!dir) return -errno;
  for (struct dirent* entry; (entry = readdir(dir));) fill(buf, entry->d_name, NULL, 0, 0);
  closedir(dir);
  return 0;
}

static int DoOpen(const char* path, struct fuse_file_info* fi) {
  if (!g_syncGate && (fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  char full[PATH_MAX];
  if (SourcePath(path, full)) return -ENAMETOOLONG;
  int reported = 0;
  const int interrupted = WaitAtGate(path, &reported);
  if (interrupted) return interrupted;
  const int fd = open(full, fi->flags);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int DoRead(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  int reported = 0;
  const int interrupted = WaitAtGate(path, &reported);
  if (interrupted) return interrupted;
  const ssize_t n = pread((int)fi->fh, buf, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int DoRelease(const char* path, struct fuse_file_info* fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

// Writes, for a writable mirror only (the calls below are not offered otherwise).
static int DoCreate(const char* path, mode_t mode, struct fuse_file_info* fi) {
  char full[PATH_MAX];
  if (SourcePath(path, full)) return -ENAMETOOLONG;
  const int fd = open(full, fi->flags, mode);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int DoWrite(const char* path, const char* buf, size_t size, off_t offset,
                   struct fuse_file_info* fi) {
  (void)path;
  const ssize_t n = pwrite((int)fi->fh, buf, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int DoFsync(const char* path, int datasync, struct fuse_file_info* fi) {
  (void)datasync;
  int reported = 0;
  const int interrupted = WaitAt(g_syncGate, "fsync ", path, &reported);
  if (interrupted) return interrupted;
  return fsync((int)fi->fh) == 0 ? 0 : -errno;
}

static int DoFsyncdir(const char* path, int datasync, struct fuse_file_info* fi) {
  (void)datasync, (void)fi;
  int reported = 0;
  return WaitAt(g_syncGate, "fsync ", path, &reported);
}

static int DoMkdir(const char* path, mode_t mode) {
  char full[PATH_MAX];
  if (SourcePath(path, full)) return -ENAMETOOLONG;
  return mkdir(full, mode) == 0 ? 0 : -errno;
}

static int DoUnlink(const char* path) {
  char full[PATH_MAX];
  if (SourcePath(path, full)) return -ENAMETOOLONG;
  return unlink(full) == 0 ? 0 : -errno;
}

static int DoRename(const char* from, const char* to, unsigned int flags) {
  if (flags) return -EINVAL;
  char fullFrom[PATH_MAX], fullTo[PATH_MAX];
  if (SourcePath(from, fullFrom) || SourcePath(to, fullTo)) return -ENAMETOOLONG;
  return rename(fullFrom, fullTo) == 0 ? 0 : -errno;
}

static int DoChmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  if (fi) return fchmod((int)fi->fh, mode) == 0 ? 0 : -errno;
  char full[PATH_MAX];
  if (SourcePath(path, full)) return -ENAMETOOLONG;
  return chmod(full, mode) == 0 ? 0 : -errno;
}

static int DoTruncate(const char* path, off_t size, struct fuse_file_info* fi) {
  if (fi) return ftruncate((int)fi->fh, size) == 0 ? 0 : -errno;
  char full[PATH_MAX];
  if (SourcePath(path, full)) return -ENAMETOOLONG;
  return truncate(full, size) == 0 ? 0 : -errno;
}

static void* DoInit(struct fuse_conn_info* conn, struct fuse_config* config) {
  (void)conn;
  config->intr = 1;  // the kernel's interrupt of a request reaches fuse_interrupted()
  return NULL;
}

static const struct fuse_operations kReadOnly = {
    .init = DoInit,
    .getattr = DoGetattr,
    .open = DoOpen,
    .read = DoRead,
    .release = DoRelease,
    .readdir = DoReaddir,
};

static const struct fuse_operations kWritable = {
    .init = DoInit,
    .getattr = DoGetattr,
    .mkdir = DoMkdir,
    .unlink = DoUnlink,
    .rename = DoRename,
    .chmod = DoChmod,
    .truncate = DoTruncate,
    .open = DoOpen,
    .read = DoRead,
    .write = DoWrite,
    .release = DoRelease,
    .fsync = DoFsync,
    .readdir = DoReaddir,
    .fsyncdir = DoFsyncdir,
    .create = DoCreate,
};

int main(int argc, char* argv[]) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s SOURCE GATE MOUNTPOINT [FUSE options]\n", argv[0]);
    return 2;
  }
  static char source[PATH_MAX];
  if (!realpath(argv[1], source)) {
    perror(argv[1]);
    return 2;
  }
  g_source = source;
  g_gate = argv[2];
  g_syncGate = getenv("SLOW_FS_SYNC_GATE");
  if (g_syncGate && !*g_syncGate) g_syncGate = NULL;
  g_lookupGate = getenv("SLOW_FS_LOOKUP_GATE");
  if (g_lookupGate && !*g_lookupGate) g_lookupGate = NULL;
  // FUSE sees the program name, the mount point and the options; the first two arguments are ours.
  argv[2] = argv[0];
  return fuse_main(argc - 2, argv + 2, g_syncGate ? &kWritable : &kReadOnly, NULL);
}
