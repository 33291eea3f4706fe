// files/table_columns.h: what one column of a written table holds.
//
// A table writer describes its columns once, in order, with these records;
// the header line it writes and the table's metadata sidecar are both made
// from the same list, so the two never disagree. Made once per table, when
// it starts (a band table's columns depend on the rate): never per row.
#pragma once

#include <string>
#include <vector>

namespace files {

struct TableColumn {
    std::string name;      // the header's text, as a program reads it: "laeq_db", "time_s"
    std::string title;     // for a reader: "A-weighted equivalent level"
    std::string datatype;  // a CSV on the Web datatype: "double", "integer", "string",
                           // "boolean", "dateTime"
    std::string unit;      // "dB", "dB SPL", "dBFS", "Hz", "s", "ms", "deg", "%"; empty: none
};

using TableColumns = std::vector<TableColumn>;

}  // namespace files
