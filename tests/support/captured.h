// A piece of the product run in this process, what it printed kept: for the tests that
// call a command's own function and read its output as a user would.
#pragma once
#include <functional>
#include <string>

struct Captured {
    int rc;
    std::string out, err;
};

// Runs f with std::cout and std::cerr sent to strings. An exception that f lets out
// (the world tool's command line may throw) is rc -1, and said in err.
Captured captured(const std::function<int()> &f);
