// What the benchmark's parts share: a game directory with the demo's town list, and one
// program run timed fork to wait, with the median of many.
#pragma once
#include <string>
#include <vector>

// A fresh directory holding the demo's MAP.LST; remove_dir takes it away again.
std::string fresh_dir();
void remove_dir(const std::string &d);

struct Run {
    double ms;
    long maxrss_kb;
    int status;
};

// One process, found on the PATH when the name has no slash, in dir ("" here): stdin a
// pipe holding "y", stdout and stderr to /dev/null.
Run run(const std::vector<std::string> &argv, const std::string &dir = "");

double median(std::vector<double> v);
