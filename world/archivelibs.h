// libarchive and zlib, loaded when a command first reads an archive (zlib alone when it
// only writes one, as a snapshot does when the newest snapshot's sum tells it differs):
// lint, show and check never map them, nor libarchive's own dozen libraries, and start
// as fast as a tool without them. Both stay the distribution's shared libraries, so that
// their security updates reach the tool without a rebuild. Every call into them goes
// through the table below, filled once by archive_libs_load().
#pragma once
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <string>

// The entries, each once: the table's fields and the names looked up are built from
// these lists. A call of either library not listed here fails to link, since the tool
// links neither.
#define SB_LIBARCHIVE_CALLS(X)                                                                               \
    X(archive_errno)                                                                                         \
    X(archive_error_string)                                                                                  \
    X(archive_read_new)                                                                                      \
    X(archive_read_support_format_tar)                                                                       \
    X(archive_read_open)                                                                                     \
    X(archive_read_next_header)                                                                              \
    X(archive_read_header_position)                                                                          \
    X(archive_read_data)                                                                                     \
    X(archive_read_free)                                                                                     \
    X(archive_entry_pathname)                                                                                \
    X(archive_entry_hardlink)                                                                                \
    X(archive_entry_symlink)                                                                                 \
    X(archive_entry_filetype)                                                                                \
    X(archive_entry_size_is_set)                                                                             \
    X(archive_entry_size)                                                                                    \
    X(archive_entry_sparse_count)                                                                            \
    X(archive_entry_perm)                                                                                    \
    X(archive_entry_mtime)                                                                                   \
    X(archive_entry_xattr_reset)                                                                             \
    X(archive_entry_xattr_next)

// inflateInit2 is zlib's macro over inflateInit2_, which takes the header's version.
#define SB_ZLIB_CALLS(X)                                                                                     \
    X(inflateInit2_)                                                                                         \
    X(inflate)                                                                                               \
    X(inflateEnd)                                                                                            \
    X(deflateInit2_)                                                                                         \
    X(deflate)                                                                                               \
    X(deflateEnd)                                                                                            \
    X(crc32)

struct ArchiveLibs {
// A field named as its function: a name, which no parentheses may enclose.
#define SB_ARCHIVE_LIBS_ENTRY(name) decltype(&::name) name; // NOLINT(bugprone-macro-parentheses)
    SB_LIBARCHIVE_CALLS(SB_ARCHIVE_LIBS_ENTRY)
    SB_ZLIB_CALLS(SB_ARCHIVE_LIBS_ENTRY)
#undef SB_ARCHIVE_LIBS_ENTRY
};

// Null entries until archive_libs_load() has succeeded; then the libraries' own.
extern ArchiveLibs alib;

// Loads both libraries and looks up every entry, once for the process: "" when they
// are there, else what is missing, in words for the operator. A failure is not kept:
// the next call tries again.
std::string archive_libs_load();
// zlib alone, for writing a snapshot, which needs no tar reader: its entries only.
std::string zlib_load();
