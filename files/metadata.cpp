// The metadata sidecar of a written table.
#include "files/metadata.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "files/mic_file.h"

namespace files {

std::string SidecarName(const char* table) {
    return std::string(table) + "-metadata.json";
}

Json TableMetadata(const std::string& url, const TableColumns& columns, const Json& run) {
    Json list = Json::array();
    for (const TableColumn& c : columns) {
        Json column = Json::object();
        column["name"] = c.name;
        column["titles"] = c.title.empty() ? c.name : c.title;
        column["datatype"] = c.datatype.empty() ? "string" : c.datatype;
        if (!c.unit.empty()) {
            column["schema:unitText"] = c.unit;
        }
        list.push_back(std::move(column));
    }
    Json metadata = Json::object();
    metadata["@context"] = "http://www.w3.org/ns/csvw";
    metadata["url"] = url;
    metadata["tableSchema"] = Json{{"columns", std::move(list)}};
    metadata["kestrelan:run"] = run;
    return metadata;
}

std::string MetadataText(const Json& metadata) {
    return metadata.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string CompactText(const Json& metadata) {
    return metadata.dump(-1, ' ', true, Json::error_handler_t::replace);
}

bool WriteMetadata(FILE* out, const Json& metadata) {
    const std::string text = MetadataText(metadata);
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
        if (errno == 0) {
            errno = EIO;
        }
        return false;
    }
    return true;
}

bool ReadFileFacts(const char* path, FileFacts* facts, std::string* error) {
    FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        *error = std::string("cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    facts->name = path;
    facts->size = 0;
    facts->crc32 = 0;
    static unsigned char buffer[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        facts->crc32 = Crc32(facts->crc32, buffer, got);
        facts->size += got;
    }
    const bool failed = std::ferror(in) != 0;
    const int err = errno;
    std::fclose(in);
    if (failed) {
        *error = std::string("cannot be read (") + std::strerror(err) + ")";
        return false;
    }
    return true;
}

Json FileFactsJson(const FileFacts& facts) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(facts.crc32));
    return Json{{"name", facts.name}, {"size_bytes", facts.size}, {"crc32", crc}};
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc = {};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace files
