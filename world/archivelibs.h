// libarchive and zlib, loaded when a command first reads or writes an archive: lint,
// show and check never map them, nor libarchive's own dozen libraries, and start as
// fast as a tool without them. Both stay the distribution's shared libraries, so that
// their security updates reach the tool without a rebuild. Every call into them goes
// through the table below, filled once by archive_libs_load(). nettle, for the SHA-256
// of a game file too large to hold, is loaded the same way by the first digest alone
// (digest_lib_load()).
#pragma once
#include <archive.h>
#include <archive_entry.h>
#include <nettle/sha2.h>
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
    X(archive_entry_xattr_next)                                                                              \
    X(archive_set_error)                                                                                     \
    X(archive_write_new)                                                                                     \
    X(archive_write_set_format_pax_restricted)                                                               \
    X(archive_write_set_format_option)                                                                       \
    X(archive_write_set_bytes_in_last_block)                                                                 \
    X(archive_write_open)                                                                                    \
    X(archive_write_header)                                                                                  \
    X(archive_write_data)                                                                                    \
    X(archive_write_close)                                                                                   \
    X(archive_write_free)                                                                                    \
    X(archive_entry_new)                                                                                     \
    X(archive_entry_free)                                                                                    \
    X(archive_entry_set_pathname)                                                                            \
    X(archive_entry_set_filetype)                                                                            \
    X(archive_entry_set_perm)                                                                                \
    X(archive_entry_set_size)                                                                                \
    X(archive_entry_set_mtime)                                                                               \
    X(archive_entry_xattr_add_entry)

// inflateInit2 is zlib's macro over inflateInit2_, which takes the header's version.
#define SB_ZLIB_CALLS(X)                                                                                     \
    X(inflateInit2_)                                                                                         \
    X(inflate)                                                                                               \
    X(inflateEnd)                                                                                            \
    X(deflateInit2_)                                                                                         \
    X(deflateSetHeader)                                                                                      \
    X(deflate)                                                                                               \
    X(deflateEnd)

// nettle's names; its header names them sha256_* through macros.
#define SB_NETTLE_CALLS(X)                                                                                   \
    X(nettle_sha256_init)                                                                                    \
    X(nettle_sha256_update)                                                                                  \
    X(nettle_sha256_digest)

struct ArchiveLibs {
// A field named as its function: a name, which no parentheses may enclose.
#define SB_ARCHIVE_LIBS_ENTRY(name) decltype(&::name) name; // NOLINT(bugprone-macro-parentheses)
    SB_LIBARCHIVE_CALLS(SB_ARCHIVE_LIBS_ENTRY)
    SB_ZLIB_CALLS(SB_ARCHIVE_LIBS_ENTRY)
    SB_NETTLE_CALLS(SB_ARCHIVE_LIBS_ENTRY)
#undef SB_ARCHIVE_LIBS_ENTRY
};

// Null entries until their library's load has succeeded; then the libraries' own.
extern ArchiveLibs alib;

// Loads both libraries and looks up every entry, once for the process: "" when they
// are there, else what is missing, in words for the operator. A failure is not kept:
// the next call tries again.
std::string archive_libs_load();
// nettle alone, likewise: its entries only.
std::string digest_lib_load();
