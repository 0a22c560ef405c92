// The lists of record fields that are made from the field table: the manual page's,
// written at build time, and the help's. Each must tell every field of the table, in
// its record, at its offset, however the table grows.
#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "data/fields.h"
#include "tests/support/files.h"
#include "world/fieldtext.h"

namespace
{

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The rows of the list of one record in the page: from the line naming its record and
// file to the list's end.
std::vector<std::string> rows_after(const std::vector<std::string> &page, const std::string &file)
{
    std::vector<std::string> rows;
    size_t i = 0;
    while (i + 1 < page.size() && !(page[i].ends_with(" record of") && page[i + 1] == ".Pa " + file + " ,"))
        i++;
    for (; i < page.size() && page[i] != ".El"; i++)
        if (page[i].rfind(".It Li ", 0) == 0)
            rows.push_back(page[i]);
    return rows;
}

TEST(FieldLists, ManualPageListsEveryFieldInItsRecordAtItsOffset)
{
    const std::string page = read_file(SB_MAN_PAGE, "");
    ASSERT_FALSE(page.empty()) << SB_MAN_PAGE;
    EXPECT_EQ(page.find("@RECORD_FIELDS@"), std::string::npos);
    const std::vector<std::string> lines = lines_of(page);
    const struct {
        const char *file;
        std::span<const RecField> fields;
    } records[] = {{"MAP.DAT", TOWN_FIELDS}, {"POST.DAT", POST_FIELDS}};
    for (const auto &r : records) {
        std::vector<std::string> rows = rows_after(lines, r.file);
        ASSERT_EQ(rows.size(), r.fields.size()) << r.file;
        for (size_t i = 0; i < rows.size(); i++) {
            const RecField &f = r.fields[i];
            const std::string start = ".It Li " + std::string(f.name) + " Ta " + std::to_string(f.offset) +
                                      " Ta " + std::to_string(f.size * f.count) + " Ta ";
            EXPECT_EQ(rows[i].rfind(start, 0), 0u) << rows[i];
        }
    }
    // A name field tells the name the run stores, which check expects.
    EXPECT_NE(
        page.find(
            ".It Li NameB Ta 45 Ta 33 Ta name: a length byte, 32 characters; \\(dqDusty The Kid\\(dq\n"),
        std::string::npos);
    EXPECT_NE(page.find(".It Li PostKind Ta 83 Ta 2 Ta signed 16-bit; 1 or 2 where HasPost is 1\n"),
              std::string::npos);
}

TEST(FieldLists, HelpNamesEveryFieldAndWrapsTheLineThatHoldsThem)
{
    const std::string line = "  show:  {\"towns\":[{\"town\", @TOWN_FIELDS@}], \"posts\":[{@POST_FIELDS@}], "
                             "and some words after them that run the line well past the width";
    const std::string text =
        with_field_text(line + "\nA name (@NAME_FIELDS@); \"element\" (@ELEMENTS@), in a "
                               "finding (@FINDING_ELEMENTS@), on a line left as it is\n");
    std::vector<std::string> out = lines_of(text);
    ASSERT_GE(out.size(), 3u);
    std::string joined = out[0];
    for (size_t i = 1; i + 1 < out.size(); i++) {
        EXPECT_TRUE(out[i].starts_with("          ") && out[i][10] != ' ') << out[i]; // cut before a word
        joined += " " + out[i].substr(10);
    }
    for (size_t i = 0; i + 1 < out.size(); i++)
        EXPECT_LE(out[i].size(), 90u) << out[i];
    const std::span<const RecField> records[] = {TOWN_FIELDS, POST_FIELDS};
    for (std::span<const RecField> fields : records) {
        for (const RecField &f : fields) {
            std::string named = "\"" + std::string(f.name) + "\"";
            if (f.count > 1)
                named += ":[" + std::to_string(f.count) + "]";
            EXPECT_NE(joined.find(named), std::string::npos) << named;
        }
    }
    EXPECT_EQ(out.back(),
              "A name (NameA, NameB, PostName); \"element\" (MapValues 1-6, PostValues 1-3), in a "
              "finding (1-6; PostValues 1-3), on a line left as it is");
    EXPECT_EQ(text.back(), '\n');
}

} // namespace
