// The bash completion against the tool it completes: it offers each command, and for
// each command the options that its usage line shows, no more and no fewer. The
// completion is a script of its own, so a command or an option added to the tool's
// table without it is caught here rather than by an operator.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/proc.h"

namespace
{

using Words = std::set<std::string>;

Words words_of(const std::string &s)
{
    Words w;
    std::istringstream in(s);
    for (std::string one; in >> one;)
        w.insert(one);
    return w;
}

std::string shown(const Words &w)
{
    std::string s;
    for (const std::string &one : w)
        s += one + " ";
    return s;
}

TEST(Completion, OffersEachCommandAndTheOptionsOfItsUsage)
{
    ProcOptions o;
    o.program = SB_WORLD;
    o.stderr_apart = true;
    const std::string usage = run_pipe(o, "").err;
    const std::string script = read_file(std::string(SB_SOURCE_DIR) + "/packaging/completion.bash", "");
    ASSERT_FALSE(script.empty());

    // The usage: a line a command, its options each in "[--name" form.
    std::map<std::string, Words> want;
    Words commands;
    const std::regex line("(?:usage:)? +sagebrush-world ([a-z]+) (.*)");
    const std::regex option("\\[(--[a-z-]+)");
    std::istringstream lines(usage);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line))
            continue;
        commands.insert(m[1]);
        const std::string rest = m[2];
        for (std::sregex_iterator it(rest.begin(), rest.end(), option), end; it != end; ++it)
            want[m[1]].insert((*it)[1]);
    }
    ASSERT_EQ(commands.size(), 8u) << usage;

    // The completion: a case a command, and the list of the commands it offers first.
    std::map<std::string, Words> got;
    const std::regex offered("\\n +([a-z]+)\\) options=\"([^\"]*)\" ;;");
    for (std::sregex_iterator it(script.begin(), script.end(), offered), end; it != end; ++it)
        got[(*it)[1]] = words_of((*it)[2]);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(script, m, std::regex("compgen -W \"(lint [a-z ]*)\"")));
    EXPECT_EQ(words_of(m[1]), commands) << shown(words_of(m[1]));
    for (const std::string &c : commands) {
        SCOPED_TRACE(c);
        EXPECT_EQ(got[c], want[c]) << "offered: " << shown(got[c]) << "\nthe usage: " << shown(want[c]);
    }
    EXPECT_EQ(got.size(), commands.size());
}

} // namespace
