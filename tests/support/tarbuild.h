// Tar archives built byte by byte, for the tests of the snapshot reader: headers of any
// type, extended (pax) headers and the old GNU sparse header, which no archiving library
// writes on request, and an end that a test can leave out or cut.
#pragma once
#include <string>
#include <utility>
#include <vector>

// One 512-byte header: name, type flag ('0' a plain file, 'x' an extended header, 'S'
// old GNU sparse...) and size, the mode 0644, the checksum filled in. For 'S' the
// sparse map (offset, length) of at most four entries and the file's real size.
std::string tar_header(const std::string &name, char type, size_t size,
                       const std::vector<std::pair<size_t, size_t>> &sparse = {}, size_t realsize = 0);
// A header and its data, padded to a whole block.
std::string tar_member(const std::string &name, const std::string &data, char type = '0');
// One pax record, "LENGTH KEY=VALUE\n", its length counting itself.
std::string pax_record(const std::string &key, const std::string &value);
// The two zero blocks that end an archive.
std::string tar_end();
