// Test support: lays out "kxPack" bytes from a list of records, field by
// field as the file format says, independently of the pack library. For
// fixtures (e.g. a "demo.kxp" with the folders texs, hqwavs and lqwavs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packtest {

using Bytes = std::vector<unsigned char>;

// Record flags as the game's files hold them, written down here apart from
// the library's own names, so that a wrong value there shows in the bytes.
constexpr uint32_t kFolderFlags = 1;
constexpr uint32_t kFileFlags = 2;

// The 34-byte header; every field settable so that damaged headers can be made.
struct Header {
    std::string magic = "kxPack";  // exactly the bytes written (6 expected)
    uint32_t version = 1;
    uint32_t reserved = 0;
    uint32_t flags = 1;
    uint32_t dataTotal = 0;
    uint32_t spare = 0;
    uint32_t entryCount = 0;
    uint32_t directoryOffset = 0;
};

// One directory record. name and path are written with a NUL added; a record
// without path gets path length 0.
struct Record {
    std::string name;
    bool hasPath = false;
    std::string path;  // e.g. "texs\\"
    int32_t parent = -1;
    uint32_t size = 0;
    uint32_t secondSize = 0;
    uint32_t dataOffset = 0;
    uint32_t time = 0;
    uint32_t flags = kFileFlags;
};

void PutU32(Bytes& out, uint32_t value);             // little-endian
void PutString(Bytes& out, const std::string& s);    // the bytes, then a NUL
Bytes HeaderBytes(const Header& header);
Bytes RecordBytes(const Record& record);
// The same for a well-formed header (magic, version 1, reserved 0) and for a
// record with both sizes alike; path null for an entry at the root.
Bytes HeaderBytes(uint32_t flags, uint32_t dataTotal, uint32_t spare, uint32_t entryCount, uint32_t directoryOffset);
Bytes RecordBytes(const char* name, const char* path, int32_t parent, uint32_t size, uint32_t dataOffset,
                  uint32_t time, uint32_t flags);

// Builds a well-formed pack: the header, the files' data in the order added,
// then the directory. Folder and file paths follow their parents.
class PackBuilder {
public:
    // A folder entry (flags 1, no data); its record index.
    int32_t AddFolder(const std::string& name, int32_t parent = -1);
    // A file entry (flags 2) with data; its record index.
    int32_t AddFile(const std::string& name, int32_t parent, const std::string& data);
    // Header words other than entry count, data total and directory offset
    // (computed by Build) may be set here.
    Header& header() { return m_header; }
    std::vector<Record>& records() { return m_records; }
    // The directory offset Build will record.
    uint32_t DirectoryOffset() const;
    Bytes Build() const;
    bool WriteTo(const std::string& path) const;

private:
    Record Make(const std::string& name, int32_t parent) const;
    Header m_header;
    std::vector<Record> m_records;
    std::string m_data;
};

// Records 0, 1, 2: the root folders "texs", "hqwavs", "lqwavs".
PackBuilder DemoPack();

bool WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

}  // namespace packtest
