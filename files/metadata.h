// files/metadata.h: the metadata sidecar of a written table.
//
// Every table the program writes (a CSV, a .npy matrix) can be described by
// a JSON file after the W3C "CSV on the Web" convention (Metadata Vocabulary
// for Tabular Data): beside table OUT, the file OUT-metadata.json, which a
// CSVW reader finds by that name. It holds
//   "@context"     "http://www.w3.org/ns/csvw"
//   "url"          the table's name relative to the sidecar (its last part,
//                  the two lying side by side), "-" for standard output
//   "tableSchema"  {"columns": [...]}, one entry per column in the table's
//                  order: "name" (the header's text), "titles" (for a
//                  reader), "datatype" and, when the column has a unit,
//                  "schema:unitText" (schema.org's property for a unit
//                  written as text, "dB", "Hz", "s": the "schema" prefix is
//                  one the CSVW context defines)
//   "kestrelan:run"  the run record: how the table was made (settings and
//                  where each came from, the files read with their size and
//                  checksum, the program's version, the UTC time); any room
//                  adds its own entries (a stimulus, a delay found, a method)
// The record is an ordered JSON object (nlohmann::ordered_json), its entries
// in the order they were set. Text that is not UTF-8 (a file name) is
// written with U+FFFD in place of the bytes that are not. The sidecar is
// written into an OutputFile like any output (all or nothing, keeping the
// mode of the file it replaces) and published together with its table.
// Main thread only; allocates (it is written once per run); nothing thrown.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "files/table_columns.h"

namespace files {

using Json = nlohmann::ordered_json;

// "OUT-metadata.json" for table OUT.
std::string SidecarName(const char* table);

// The sidecar of a table at `url` with these columns and run record.
Json TableMetadata(const std::string& url, const TableColumns& columns, const Json& run);

// The JSON text, indented by two spaces, with a final newline.
std::string MetadataText(const Json& metadata);
// The same on one line and in ASCII only (other characters as \u escapes),
// for a PNG text chunk.
std::string CompactText(const Json& metadata);

// Writes MetadataText; false on a write error (errno set).
bool WriteMetadata(FILE* out, const Json& metadata);

// What identifies a file that was read: its name as given, its size and its
// CRC-32 (the zlib polynomial, as the microphone file's), read from the file
// itself.
struct FileFacts {
    std::string name;
    uint64_t size = 0;
    uint32_t crc32 = 0;
};
// False with the cause in `error` when the file cannot be read.
bool ReadFileFacts(const char* path, FileFacts* facts, std::string* error);
// {"name": ..., "size_bytes": ..., "crc32": "8 hex digits"}
Json FileFactsJson(const FileFacts& facts);

// The time now as ISO 8601 in UTC: "2027-01-05T03:40:12Z".
std::string UtcNow();

}  // namespace files
