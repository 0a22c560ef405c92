// sagebrush-init as the reset's child: its standard input a pipe that holds the
// answer Y, its output and errors one pipe read to its end, run in the game directory
// through a descriptor of it. Every host call goes through the world tool's table.
#pragma once
#include <string>
#include <vector>

struct Child {
    std::string cannot_start; // why it never ran: nothing was reset
    std::string trouble;      // why its outcome is not known
    int status = 0;           // as waitpid gives it
    std::string output;       // its first 64 KiB
};

// init is the program by its full path, dir the directory it runs in.
void run_child(Child &c, const std::string &init, const std::string &dir);
// Its output as lines for a log: CRs dropped.
std::vector<std::string> output_lines(const std::string &out);
