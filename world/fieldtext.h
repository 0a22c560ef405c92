// The record fields in the words of the help: the lists of field names in its text,
// made from data/fields.h so that a field added there is told there too.
#pragma once
#include <string>
#include <string_view>

// text with each field placeholder replaced: @TOWN_FIELDS@ and @POST_FIELDS@ by the
// fields of a town's and a post's JSON ("NameA", "MapValues":[6], ...), a line holding
// either then wrapped, since its length follows the table; @ELEMENTS@ by the array
// fields and their elements (MapValues 1-6, ...); @FINDING_ELEMENTS@ by those a
// finding numbers (1-6, the town's MAP.LST lines, then the others by name); and
// @NAME_FIELDS@ by the name fields (NameA, NameB, PostName).
std::string with_field_text(std::string_view text);
