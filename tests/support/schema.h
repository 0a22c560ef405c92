// Every JSON document that the suite's runs of sagebrush-world print, checked against
// the schema that is installed with it: a key that the schema does not know, a value
// of the wrong kind or a code that is not in the table fails the test program.
#pragma once
#include <string>
#include <vector>

// Keeps a run's standard output for the check when its arguments hold --json. The
// documents are checked together, in one run of the validator, as the test program
// ends; what the schema refuses fails it, the arguments of each such run named.
void check_json_output(const std::vector<std::string> &args, const std::string &out);

// What the schema says of these documents, each with its label: "" when it takes all
// of them. The check above, at once.
std::string schema_complaints(const std::vector<std::pair<std::string, std::string>> &labelled_docs);
