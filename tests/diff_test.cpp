// The real sagebrush-world diff between a world that the real sagebrush-init made and a
// copy changed on purpose: records and fields told by name, as JSON and as text, and
// trouble told apart from a difference.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamerules.h"
#include "tests/support/worldrun.h"

namespace
{

using nlohmann::json;

class Diff : public WorldDir
{
};

TEST_F(Diff, DiffTellsRecordsAndFieldsByName)
{
    played_world();
    std::string other = make_temp_dir();
    for (const auto &[name, bytes] : game_files())
        write_file(other + "/" + name, bytes);
    std::string map = file("MAP.DAT"), post = file("POST.DAT");
    map[7 * 85 + 82] = '\xc8';  // town 7's Toss, 200: an unsigned byte
    map[3 * 85 + 13 + 6] = 'x'; // town 3's NameA, "Unknowx"
    auto set16 = [&map](size_t at, int v) {
        map[at] = static_cast<char>(v & 0xff);
        map[at + 1] = static_cast<char>((v >> 8) & 0xff);
    };
    set16(5 * 85 + 8, 16384);   // town 5's MapValues[4], 4000h: positive though bit 14 is set
    set16(5 * 85 + 10, -2);     // town 5's MapValues[5]: a signed field
    for (int k = 0; k < 6; k++) // town 6: each of the six signed
        set16(6 * 85 + 2 * k, -1 - k);
    map[4 * 85 + 45 + 1] = 'B';              // town 4's NameB, "Busty The Kid"
    for (int at : {3, 4, 5, 6, 7, 8, 9, 12}) // record 0, which no run writes: two runs
        map[at] = static_cast<char>(map[at] ^ 0x55);
    map[8 * 85 + 20] = static_cast<char>(map[8 * 85 + 20] ^ 0x55); // after town 8's NameA, "Unknown"
    post[2 * 45 + 33 + 4 + 1] = 1;                                 // post 2's PostValues[1] += 256
    write_file(other + "/MAP.DAT", map);
    write_file(other + "/POST.DAT", post.substr(0, 99 * 45)); // posts 99 and 100 gone
    ASSERT_EQ(unlink((other + "/DUSTY.DAT").c_str()), 0);

    ProcResult d = run_world(dir, {"diff", "--json", ".", other});
    ASSERT_EQ(d.exit_code, 1) << d.err;
    json j = json::parse(d.out);
    EXPECT_FALSE(j["equal"]);
    std::map<std::string, json> files;
    for (const auto &f : j["files"])
        files[f["file"]] = f;
    EXPECT_EQ(files.count("MAP.LST") + files.count("PLAYERS.DAT"), 2u);
    EXPECT_TRUE(files["MAP.LST"]["equal"]);
    EXPECT_TRUE(files["DUSTY.DAT"]["b"].is_null());
    EXPECT_EQ(files["DUSTY.DAT"]["a"]["size"], 7);
    std::string t5_4 = std::to_string(get16(file("MAP.DAT"), 5 * 85 + 8));
    std::string t5_5 = std::to_string(get16(file("MAP.DAT"), 5 * 85 + 10));
    std::string town6;
    for (int k = 0; k < 6; k++)
        town6 += R"({"town":6,"field":"MapValues[)" + std::to_string(k) + R"(]","element":)" +
                 std::to_string(k + 1) + R"(,"a":)" + std::to_string(get16(file("MAP.DAT"), 6 * 85 + 2 * k)) +
                 R"(,"b":)" + std::to_string(-1 - k) + "},";
    EXPECT_EQ(files["MAP.DAT"]["differences"],
              json::parse(R"([{"record":0,"field":"bytes","a":"differ","b":"differ","bytes":[[3,9],[12,12]]},
                              {"town":3,"field":"NameA","a":"Unknown","b":"Unknowx"},
                              {"town":4,"field":"NameB","a":"Dusty The Kid","b":"Busty The Kid"},
                              {"town":5,"field":"MapValues[4]","element":5,"a":)" +
                          t5_4 + R"(,"b":16384},
                              {"town":5,"field":"MapValues[5]","element":6,"a":)" +
                          t5_5 + R"(,"b":-2},)" + town6 + R"(
                              {"town":7,"field":"Toss","a":0,"b":200},
                              {"town":8,"field":"NameA tail","a":"differs","b":"differs","bytes":[[700,700]]}])"));
    EXPECT_EQ(files["POST.DAT"]["differences"],
              json::parse(R"([{"post":2,"field":"PostValues[1]","element":2,"a":1,"b":257},
                              {"post":99,"a":"there","b":"missing"},
                              {"post":100,"a":"there","b":"missing"}])"));

    // The same as text, one line each; an element by its number, as lint and check tell
    // it, and bytes that have no value to show by where they lie in the file.
    d = run_world(dir, {"diff", ".", other});
    EXPECT_EQ(d.exit_code, 1);
    for (const std::string &line :
         {std::string("MAP.DAT: town 7, Toss: 0 in A, 200 in B\n"),
          std::string("MAP.DAT: town 3, NameA: \"Unknown\" in A, \"Unknowx\" in B\n"),
          "MAP.DAT: town 5, element 6: " + t5_5 + " in A, -2 in B\n",
          std::string("MAP.DAT: record 0: bytes 3 to 9 and 12 differ\n"),
          std::string("MAP.DAT: town 8, NameA: the same name; after it, byte 700 differs\n"),
          std::string("POST.DAT: post 2, element 2: 1 in A, 257 in B\n"),
          std::string("DUSTY.DAT: only in A (7 bytes)\n")})
        EXPECT_NE(d.out.find(line), std::string::npos) << line << d.out;
    EXPECT_EQ(d.out.find("MapValues"), std::string::npos) << d.out;
    EXPECT_EQ(d.out.find("\"differ"), std::string::npos) << d.out;

    // Trouble is 2, as diff(1) has it.
    EXPECT_EQ(run_world(dir, {"diff", ".", other + "/none"}).exit_code, 2);
    EXPECT_EQ(run_world(dir, {"diff", "MAP.LST", "."}).exit_code, 2);
    rm_tree(other);
}

} // namespace
