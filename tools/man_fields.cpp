// Writes the manual page's list of record fields from the field table, at build time,
// so that the page tells every field that show, check and diff tell: standard input
// is the page, its line @RECORD_FIELDS@ is replaced by the list, the rest copied.
//   man_fields < page.1.configured > page.1
#include <cstdio>
#include <iostream>
#include <span>
#include <string>

#include "data/fields.h"
#include "data/gamefiles.h"

namespace
{

std::string kind_text(const RecField &f)
{
    if (f.kind == FIELD_NAME)
        return "name: a length byte, " + std::to_string(f.size - 1) + " characters";
    std::string one =
        std::string(f.kind == FIELD_SIGNED ? "signed " : "unsigned ") + std::to_string(8 * f.size) + "-bit";
    return f.count > 1 ? std::to_string(f.count) + " " + one + " integers" : one;
}

// What a run of sagebrush-init stores there, which check holds it to.
std::string rule_text(const RecField &f)
{
    switch (f.rule) {
    case RULE_NONE:
        return "never assigned";
    case RULE_LIST:
        return "the town's " + std::to_string(f.count) + " lines of MAP.LST";
    case RULE_NAME:
        return "\\(dq" + std::string(f.text) + "\\(dq";
    case RULE_RANGE:
        return range_text(f) + (f.when.empty() ? "" : " where " + std::string(f.when) + " is 1");
    case RULE_POST_NO:
        return "where " + std::string(f.when) + " is 1: 1 to P in town order";
    }
    return "";
}

void list(std::string_view file, std::string_view what, size_t size, std::span<const RecField> fields)
{
    std::cout << ".Pp\n"
              << "A " << what << " record of\n.Pa " << file << " ,\n"
              << size << " bytes:\n"
              << ".Bl -column \"PostValues\" \"offset\" \"bytes\" -offset indent\n"
              << ".It Em field Ta Em offset Ta Em bytes Ta Em kind; what a run stores\n";
    for (const RecField &f : fields)
        std::cout << ".It Li " << f.name << " Ta " << f.offset << " Ta " << f.size * f.count << " Ta "
                  << kind_text(f) << "; " << rule_text(f) << "\n";
    std::cout << ".El\n";
}

} // namespace

int main()
{
    std::string line;
    int placed = 0;
    while (std::getline(std::cin, line)) {
        if (line != "@RECORD_FIELDS@") {
            std::cout << line << "\n";
            continue;
        }
        std::cout << ".Pp\n"
                  << "The fields of the records, by the names that\n.Cm show ,\n.Cm check\nand\n.Cm diff\n"
                  << "give them, each at its offset in bytes from the start of its record; an\n"
                  << "element of an array is told by its number from 1.\n";
        list(MAP_DAT_NAME, "town", sizeof(TownRec), TOWN_FIELDS);
        list(POST_DAT_NAME, "post", sizeof(PostRec), POST_FIELDS);
        placed++;
    }
    std::cout.flush();
    if (placed != 1) {
        std::fprintf(stderr, "man_fields: the page holds the line @RECORD_FIELDS@ %d times, not once\n",
                     placed);
        return 1;
    }
    if (!std::cout) {
        std::fprintf(stderr, "man_fields: the page could not be written\n");
        return 1;
    }
    return 0;
}
