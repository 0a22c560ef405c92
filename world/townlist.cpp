// Lint of a town list. Every line is taken by line_run and every value by
// line_value, as the init program takes them; what is looked at beyond that (the
// bytes a line loses after its 255th, what the digits lost on the way) only explains.
#include "world/townlist.h"

#include "data/mapline.h"
#include "world/host.h"
#include "world/termtext.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace
{

// The reading of the one list being read, between its pieces.
struct Reading {
    std::string convert_name;
    long no = 1;             // the line being read, from 1
    bool in_line = false;    // it has begun (its first byte was no Ctrl-Z)
    PStr<255> kept;          // its first 255 characters
    long len = 0;            // all its characters
    bool late_digit = false; // a digit after its 255th
    bool after_cr = false;   // the last byte was the CR that ended a line
    bool cr_cr = false;      // ... and the byte before that CR was a CR too
    uint8_t last = 0;        // the last byte taken
    bool ended = false;      // a Ctrl-Z ended the text
    long z_line = 0, z_offset = 0, after_end = 0;
    long long pos = 0; // bytes taken
    std::vector<Finding> line_findings;
};
Reading rd;

bool is_digit(char c)
{
    // One comparison, not two: it runs for each byte of the 600 lines.
    return static_cast<unsigned char>(c - '0') < 10;
}

std::string towns_span(int first, int last)
{
    if (first == last)
        return "town " + std::to_string(first);
    return "towns " + std::to_string(first) + " to " + std::to_string(last);
}

// Which towns get zeros when the text holds only `lines` lines.
std::string zeros_text(long lines)
{
    if (lines >= LIST_LINES)
        return "";
    int whole_from = static_cast<int>((lines + LINES_PER_TOWN - 1) / LINES_PER_TOWN) + 1;
    std::string s;
    int part = static_cast<int>(lines % LINES_PER_TOWN);
    if (part != 0) {
        int t = static_cast<int>(lines / LINES_PER_TOWN) + 1;
        s = "town " + std::to_string(t) + " gets 0 for " +
            (part == LINES_PER_TOWN - 1 ? std::string("element 6")
                                        : "elements " + std::to_string(part + 1) + " to 6");
        if (whole_from <= TOWN_COUNT)
            s += ", and ";
    }
    if (whole_from <= TOWN_COUNT)
        s +=
            towns_span(whole_from, TOWN_COUNT) + (whole_from == TOWN_COUNT ? " gets" : " get") + " six zeros";
    return s;
}

std::string plural_lines(long n)
{
    return std::to_string(n) + (n == 1 ? " line" : " lines");
}

Finding on_line(FindingCode code, const std::string &file, long line, int16_t value)
{
    Finding f;
    f.code = code;
    f.file = file;
    f.line = line;
    f.town = static_cast<int>((line - 1) / LINES_PER_TOWN) + 1;
    f.element = static_cast<int>((line - 1) % LINES_PER_TOWN) + 1;
    f.value = value;
    return f;
}

// What a kept line's digits lost on the way to its value, which line_value gave. One
// pass finds the digits' span, since this runs for each of the 600 lines.
void explain_line(const std::string &file, long no, const PStr<255> &kept, int16_t value, long all_len,
                  bool late_digit, std::vector<Finding> &out)
{
    std::string_view text = pstr_view(kept);
    size_t first = std::string_view::npos, last = 0, count = 0;
    bool nonzero = false;
    for (size_t k = 0; k < text.size(); k++) {
        if (!is_digit(text[k]))
            continue;
        if (first == std::string_view::npos)
            first = k;
        last = k;
        count++;
        nonzero |= text[k] != '0';
    }
    if (first == std::string_view::npos) {
        Finding f = on_line(F_NO_DIGIT, file, no, value);
        f.message = "no digit: stored as 0";
        out.push_back(f);
    } else {
        std::string_view number = text.substr(first, last - first + 1);
        bool gaps = count != number.size();
        char before = first > 0 ? text[first - 1] : '\0';
        bool sign = before == '-' || before == '+' || before == '.';
        if (gaps || sign) {
            Finding f = on_line(F_DROPPED, file, no, value);
            std::string kept_digits;
            for (char c : number)
                if (is_digit(c))
                    kept_digits += c;
            f.message = quote_bytes(sign ? text.substr(first - 1, number.size() + 1) : number, 24) +
                        " is read as " +
                        (kept_digits.size() > 24 ? kept_digits.substr(0, 24) + "..." : kept_digits) +
                        ": signs, decimal points and other characters among the digits are dropped";
            out.push_back(f);
        }
        // Four digits or fewer are their value: only a longer number needs reading again.
        int32_t digits = count > 4 ? digits_value(kept) : value;
        if (digits == 0 && nonzero) {
            Finding f = on_line(F_TOO_LARGE, file, no, value);
            f.message = "the number is above 2,147,483,647: stored as 0";
            out.push_back(f);
        } else if (digits > 32767) {
            Finding f = on_line(F_WRAPS, file, no, value);
            f.message = std::to_string(digits) + " is above 32,767: stored as " + std::to_string(value);
            out.push_back(f);
        }
    }
    if (late_digit) {
        Finding f = on_line(F_LONG_LINE, file, no, value);
        f.message = "the line is " + std::to_string(all_len) +
                    " characters long: its digits after the 255th are never read";
        out.push_back(f);
    }
}

// The command that converts the list to CR LF line ends; safe on a list that already
// has them, or has some, or was converted twice.
std::string convert_command()
{
    if (rd.convert_name.empty())
        return "sed 's/\\r*$/\\r/'";
    return "sed -i 's/\\r*$/\\r/' " + rd.convert_name;
}

// The line ending at the current CR, Ctrl-Z or end of text is complete.
void end_line(TownList &tl)
{
    if (rd.in_line) {
        if (rd.no <= LIST_LINES) {
            int16_t value = line_value(rd.kept);
            tl.values[(rd.no - 1) / LINES_PER_TOWN][(rd.no - 1) % LINES_PER_TOWN] = value;
            explain_line(tl.name, rd.no, rd.kept, value, rd.len, rd.late_digit, rd.line_findings);
        } else {
            tl.after_600++;
        }
        tl.lines = rd.no;
    }
    rd.in_line = false;
    rd.kept.len = 0;
    rd.len = 0;
    rd.late_digit = false;
    rd.no++;
}

// How many bytes of b[0..n) are c: in blocks of a fixed size, which the compiler turns
// into vector compares, since a town list's lines are too short for a call per line.
size_t count_byte(const char *b, size_t n, char c)
{
    constexpr size_t BLOCK = 64;
    size_t count = 0, k = 0;
    for (; k + BLOCK <= n; k += BLOCK) {
        unsigned in_block = 0;
        for (size_t j = 0; j < BLOCK; j++)
            in_block += b[k + j] == c;
        count += in_block;
    }
    for (; k < n; k++)
        count += b[k] == c;
    return count;
}

// Past line 600 only lines are counted: every CR ends one (the LF right after it belongs
// to that end), as the slow path counts them, so the bytes up to the next Ctrl-Z are
// taken a block at a time: the CRs counted, and the state after the last one worked out.
// Returns where it stopped: the end of the piece, or a Ctrl-Z, which the slow path takes.
size_t count_lines_past_600(TownList &tl, const char *b, size_t i, size_t n)
{
    const void *z = memchr(b + i, TEXT_END, n - i);
    const size_t stop = z ? static_cast<size_t>(static_cast<const char *>(z) - b) : n;
    const size_t from = i;
    if (rd.after_cr && i < stop) {
        rd.after_cr = false;
        if (line_end_takes(static_cast<uint8_t>(b[i])))
            i++;
    }
    if (i < stop) {
        size_t crs = count_byte(b + i, stop - i, static_cast<char>(TEXT_CR));
        if (crs == 0) {
            rd.in_line = true; // the line goes on past these bytes
        } else {
            tl.after_600 += static_cast<long>(crs);
            rd.no += static_cast<long>(crs);
            tl.lines = rd.no - 1;
            // After the last CR: its LF, then the start of a line still going on.
            size_t rest =
                static_cast<size_t>(static_cast<const char *>(memrchr(b + i, TEXT_CR, stop - i)) - b) + 1;
            rd.after_cr = rest == stop;
            if (rest < stop && line_end_takes(static_cast<uint8_t>(b[rest])))
                rest++;
            rd.in_line = rest < stop;
        }
    }
    if (stop > from)
        rd.last = static_cast<uint8_t>(b[stop - 1]);
    rd.pos += static_cast<long long>(stop - from);
    return stop;
}

} // namespace

void list_start(TownList &tl, const std::string &name, const std::string &convert_name)
{
    tl = TownList{};
    memset(tl.values, 0, sizeof tl.values);
    tl.name = name;
    rd = Reading{};
    rd.convert_name = convert_name;
}

void list_feed(TownList &tl, const char *b, size_t n)
{
    size_t i = 0;
    while (i < n) {
        if (rd.ended) {
            rd.after_end += static_cast<long>(n - i);
            rd.pos += static_cast<long long>(n - i);
            return;
        }
        // Past line 600, once line 600's own end is taken.
        if (rd.no > LIST_LINES && !(rd.after_cr && rd.no == LIST_LINES + 1)) {
            i = count_lines_past_600(tl, b, i, n);
            if (i == n)
                return;
        }
        auto c = static_cast<uint8_t>(b[i]);
        if (rd.after_cr) {
            rd.after_cr = false;
            if (line_end_takes(c)) {
                if (rd.cr_cr && rd.no - 1 <= LIST_LINES)
                    tl.cr_cr_lf++;
                rd.last = c;
                rd.pos++;
                i++;
                continue;
            }
        }
        if (!rd.in_line && c != TEXT_END)
            rd.in_line = true;
        uint8_t before = rd.kept.len;
        LineRun run = line_run(rd.kept, 255, b + i, n - i);
        // The bytes of the run that the line had no room for follow those it kept.
        size_t taken = static_cast<size_t>(rd.kept.len - before);
        for (size_t k = taken; k < run.used && !rd.late_digit; k++)
            rd.late_digit = is_digit(b[i + k]);
        // Most lines hold no LF: one search says so.
        if (rd.no <= LIST_LINES && memchr(b + i, TEXT_LF, run.used))
            tl.lf_alone += static_cast<long>(count_byte(b + i, run.used, static_cast<char>(TEXT_LF)));
        if (run.used > 0)
            rd.last = static_cast<uint8_t>(b[i + run.used - 1]);
        rd.len += static_cast<long>(run.used);
        rd.pos += static_cast<long long>(run.used);
        i += run.used;
        if (run.stop == LINE_AT_CR) {
            rd.cr_cr = rd.last == TEXT_CR && rd.kept.len == 0 && rd.len == 0;
            end_line(tl);
            rd.after_cr = true;
            rd.last = TEXT_CR;
            rd.pos++;
            i++;
        } else if (run.stop == LINE_AT_END) {
            end_line(tl);
            rd.no--; // end_line moved on, but the Ctrl-Z sits on this line
            rd.ended = true;
            rd.z_line = rd.no;
            rd.z_offset = static_cast<long>(rd.pos);
            rd.pos++;
            i++;
        }
    }
}

void list_finish(TownList &tl)
{
    if (!rd.ended && rd.in_line) {
        end_line(tl);
    }
    const std::string &name = tl.name;
    if (tl.lf_alone > 0) {
        std::string zeros = zeros_text(tl.lines);
        tl.findings.push_back(make_finding(
            F_LF_LINE_ENDS, name,
            std::to_string(tl.lf_alone) + (tl.lf_alone == 1 ? " line end is" : " line ends are") +
                " LF alone, which ends no line: the init program sees " + plural_lines(tl.lines) +
                (zeros.empty() ? "" : ", so " + zeros) + "; convert with: " + convert_command()));
    }
    if (tl.cr_cr_lf > 0) {
        tl.findings.push_back(make_finding(
            F_CR_CR_LF, name,
            std::to_string(tl.cr_cr_lf) +
                (tl.cr_cr_lf == 1 ? " line end in the 600 lines read is"
                                  : " line ends in the 600 lines read are") +
                " CR CR LF, as in a list converted to CR LF twice: the init program reads an empty line "
                "after each, so every later line gives the wrong element; convert back with: " +
                convert_command()));
    }
    if (tl.lf_alone == 0 && tl.lines < LIST_LINES) {
        tl.findings.push_back(make_finding(F_SHORT, name,
                                           "the list has " + plural_lines(tl.lines) +
                                               ", fewer than 600: " + zeros_text(tl.lines)));
    }
    if (rd.ended && rd.after_end > 0 && rd.z_line <= LIST_LINES) {
        Finding f = make_finding(F_CTRL_Z, name,
                                 "a Ctrl-Z ends the text here: the " + std::to_string(rd.after_end) +
                                     " bytes after it are never read");
        f.line = rd.z_line;
        f.town = static_cast<int>((rd.z_line - 1) / LINES_PER_TOWN) + 1;
        f.element = static_cast<int>((rd.z_line - 1) % LINES_PER_TOWN) + 1;
        f.offset = rd.z_offset;
        tl.findings.push_back(f);
    }
    if (tl.after_600 > 0) {
        Finding f = make_finding(F_AFTER_600, name,
                                 "the " + plural_lines(tl.after_600) + " from here on " +
                                     (tl.after_600 == 1 ? "is" : "are") + " never read: only 600 are");
        f.line = LIST_LINES + 1;
        tl.findings.push_back(f);
    }
    tl.findings.insert(tl.findings.end(), rd.line_findings.begin(), rd.line_findings.end());
    rd = Reading{}; // nothing of a list's reading outlives it
}

int read_town_list_fd(TownList &tl, int fd, const std::string &name, const std::string &convert_name)
{
    static char buf[65536];
    list_start(tl, name, convert_name);
    for (;;) {
        ssize_t got = host_read(fd, buf, sizeof buf);
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        list_feed(tl, buf, static_cast<size_t>(got));
    }
    list_finish(tl);
    return 0;
}
