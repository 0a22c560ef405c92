// Text that is safe for a terminal, and paths quoted for a shell: every byte that the
// tool shows from a file, a directory, an archive or the command line goes through here.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Text from a file or a directory as a terminal may be given it: valid UTF-8 stays,
// but every control character (C0, DEL, C1) and every byte that is not UTF-8 is
// written \xHH, so that no byte of it can move the cursor, clear or retitle a screen.
std::string term_safe(std::string_view s);
// Bytes from a file quoted as a finding shows them: in double quotes, every byte
// but printable ASCII written \xHH (LF as \n), cut after max bytes with "...".
std::string quote_bytes(std::string_view s, size_t max);
// A path quoted for a POSIX shell so that it pastes as one word, whatever it holds.
std::string shell_quoted(const std::string &path);

// Whether s is all UTF-8 (no overlong form, surrogate or code point past U+10FFFF).
bool is_utf8(std::string_view s);
// s with each byte that is not UTF-8 written \xHH, its controls left as they are.
std::string utf8_escaped(std::string_view s);
