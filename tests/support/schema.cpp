// The documents are written into a fresh folder, a file each, and handed to Debian's
// python3-jsonschema in one run: one python per document would slow every test.
#include "tests/support/schema.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "tests/support/files.h"

namespace
{

// The validator: every document of the folder against the schema; each one refused
// is told with its label and the schema's best reason, with the path to the value.
const char *const VALIDATE = R"(import json, os, sys
import jsonschema
schema = json.load(open(sys.argv[1]))
cls = jsonschema.validators.validator_for(schema)
cls.check_schema(schema)
check = cls(schema)
kinds = {}
for ref in schema['oneOf']:
    kind = ref['$ref'].split('/')[-1]
    kinds[kind] = cls({'$ref': ref['$ref'], '$defs': schema['$defs']})
folder = sys.argv[2]
for name in sorted(n for n in os.listdir(folder) if n.endswith('.json')):
    label = open(os.path.join(folder, name[:-5] + '.label'), encoding='utf-8', errors='replace').read()
    try:
        doc = json.loads(open(os.path.join(folder, name), 'rb').read().decode('utf-8'))
    except ValueError as e:
        print(label + ': not one JSON document: ' + str(e))
        continue
    if check.is_valid(doc):
        continue
    # Of the kinds of document it might be, the one of its command whose keys it has
    # and that it fails least is the one it is meant to be: its failure says what is wrong.
    def fit(kind):
        errors = list(kinds[kind].iter_errors(doc))
        command = sum(1 for e in errors if list(e.absolute_path) == ['command'])
        missing = sum(1 for e in errors if e.validator == 'required' and not e.absolute_path)
        return (command, missing, len(errors)), errors
    kind = min(kinds, key=lambda k: fit(k)[0])
    # A value that fails leaves its key unevaluated too: the failure within it is told.
    leaves = []
    def walk(e):
        leaves.extend([e] if not e.context else [])
        for c in e.context or []:
            walk(c)
    for e in fit(kind)[1]:
        walk(e)
    e = min(leaves, key=lambda e: (e.validator == 'unevaluatedProperties', -len(e.absolute_path)))
    where = '/'.join(str(p) for p in e.absolute_path)
    print(label + ': as ' + kind + ', at /' + where + ': ' + e.message[:400])
)";

std::vector<std::pair<std::string, std::string>> &pending()
{
    static std::vector<std::pair<std::string, std::string>> docs;
    return docs;
}

// At the end of the test program, the documents of all its runs at once.
class SchemaCheck : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (pending().empty())
            return;
        std::string said = schema_complaints(pending());
        pending().clear();
        if (!said.empty())
            ADD_FAILURE() << "documents that the schema " << SB_SCHEMA << " refuses:\n" << said;
    }
};

::testing::Environment *const registered = ::testing::AddGlobalTestEnvironment(new SchemaCheck);

} // namespace

void check_json_output(const std::vector<std::string> &args, const std::string &out)
{
    // A run that printed nothing has no document to check: its test says whether it
    // should. After "--" a --json is an operand.
    auto options_end = std::find(args.begin(), args.end(), "--");
    if (out.empty() || std::find(args.begin(), options_end, "--json") == options_end)
        return;
    std::string label = "sagebrush-world";
    for (const std::string &a : args)
        label += " " + a;
    pending().emplace_back(label, out);
}

std::string schema_complaints(const std::vector<std::pair<std::string, std::string>> &labelled_docs)
{
    char folder[] = "/tmp/sb-schema-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return "no folder for the documents";
    const std::string dir = folder;
    write_file(dir + "/validate.py", VALIDATE);
    for (size_t i = 0; i < labelled_docs.size(); i++) {
        char n[32];
        std::snprintf(n, sizeof n, "%06zu", i);
        write_file(dir + "/" + n + ".label", labelled_docs[i].first);
        write_file(dir + "/" + n + ".json", labelled_docs[i].second);
    }
    // The system's python, for which the Debian package installs the validator.
    const std::string command = "/usr/bin/python3 " + dir + "/validate.py " SB_SCHEMA " " + dir + " 2>&1";
    std::string said;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        said = "python3 could not be started";
    } else {
        char buf[4096];
        for (size_t got; (got = fread(buf, 1, sizeof buf, p)) > 0;)
            said.append(buf, got);
        int status = pclose(p);
        if (status != 0)
            said += "the validator failed (python3-jsonschema is needed), status " + std::to_string(status) +
                    "\n";
    }
    std::filesystem::remove_all(dir);
    return said;
}
