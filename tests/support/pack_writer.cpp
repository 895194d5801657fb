/*
 * Lays out pack bytes independently of the pack library. PutU32 and PutString are the primitives.
 * HeaderBytes and RecordBytes serialize the two structs, and the overloads fill in defaults for
 * well-formed input. PackBuilder collects records and a single data string. Build then writes the
 * header, then the data, then the directory. Every offset is counted from the start of the file.
 * The header is 34 bytes: the 6-byte magic plus seven 4-byte words.
 */
#include "tests/support/pack_writer.h"

#include <cstdio>

namespace packtest {

// Writes the lowest byte first: 0x01020304 becomes 04 03 02 01.
void PutU32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutString(Bytes& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// The magic is copied exactly as given, with no padding. A magic of another length shifts every
// later field, which lets damaged headers be built.
Bytes HeaderBytes(const Header& h) {
    Bytes out(h.magic.begin(), h.magic.end());
    for (uint32_t v : {h.version, h.reserved, h.flags, h.dataTotal, h.spare, h.entryCount, h.directoryOffset})
        PutU32(out, v);
    return out;
}

Bytes RecordBytes(const Record& r) {
    Bytes out;
    // The length counts the NUL, so "texs" is written with length 5.
    PutU32(out, static_cast<uint32_t>(r.name.size() + 1));
    PutString(out, r.name);
    if (r.hasPath) {
        PutU32(out, static_cast<uint32_t>(r.path.size() + 1));
        PutString(out, r.path);
    } else {
        // A record without a path gets length 0 and no path bytes at all, not even a NUL.
        PutU32(out, 0);
    }
    // A root parent of -1 is written as 0xFFFFFFFF.
    for (uint32_t v : {static_cast<uint32_t>(r.parent), r.size, r.secondSize, r.dataOffset, r.time, r.flags})
        PutU32(out, v);
    return out;
}

// Starting from a default Header keeps the magic, version 1 and reserved 0.
Bytes HeaderBytes(uint32_t flags, uint32_t dataTotal, uint32_t spare, uint32_t entryCount, uint32_t directoryOffset) {
    Header h;
    h.flags = flags;
    h.dataTotal = dataTotal;
    h.spare = spare;
    h.entryCount = entryCount;
    h.directoryOffset = directoryOffset;
    return HeaderBytes(h);
}

Bytes RecordBytes(const char* name, const char* path, int32_t parent, uint32_t size, uint32_t dataOffset,
                  uint32_t time, uint32_t flags) {
    Record r;
    r.name = name;
    r.hasPath = path != nullptr;
    if (path) r.path = path;
    r.parent = parent;
    r.size = r.secondSize = size;
    r.dataOffset = dataOffset;
    r.time = time;
    r.flags = flags;
    return RecordBytes(r);
}

// time is a base value plus the record index, so every record gets a different time. A child's
// path is its parent's path, then the parent's name, then a backslash: a child of root folder
// "texs" gets "texs\\", and its own child gets "texs\\sub\\". at() throws on a parent index that
// does not exist.
Record PackBuilder::Make(const std::string& name, int32_t parent) const {
    Record r;
    r.name = name;
    r.parent = parent;
    r.time = 0x60000000u + static_cast<uint32_t>(m_records.size());
    if (parent >= 0) {
        const Record& p = m_records.at(static_cast<size_t>(parent));
        r.hasPath = true;
        r.path = (p.hasPath ? p.path : std::string()) + p.name + "\\";
    }
    return r;
}

int32_t PackBuilder::AddFolder(const std::string& name, int32_t parent) {
    Record r = Make(name, parent);
    r.flags = 1;
    // A folder points at the current end of the data and holds no bytes. In an empty builder this
    // is 34.
    r.dataOffset = 34 + static_cast<uint32_t>(m_data.size());
    m_records.push_back(r);
    return static_cast<int32_t>(m_records.size() - 1);
}

int32_t PackBuilder::AddFile(const std::string& name, int32_t parent, const std::string& data) {
    Record r = Make(name, parent);
    r.size = r.secondSize = static_cast<uint32_t>(data.size());
    // The offset is taken before the data is appended. After 10 bytes of data, the next file gets
    // offset 44.
    r.dataOffset = 34 + static_cast<uint32_t>(m_data.size());
    m_data += data;
    m_records.push_back(r);
    return static_cast<int32_t>(m_records.size() - 1);
}

uint32_t PackBuilder::DirectoryOffset() const { return 34 + static_cast<uint32_t>(m_data.size()); }

// Build works on a copy of the header, so m_header is not changed by it. dataTotal sums secondSize
// over all records; folders add 0.
Bytes PackBuilder::Build() const {
    Header h = m_header;
    h.entryCount = static_cast<uint32_t>(m_records.size());
    h.directoryOffset = DirectoryOffset();
    h.dataTotal = 0;
    for (const Record& r : m_records) h.dataTotal += r.secondSize;
    Bytes out = HeaderBytes(h);
    out.insert(out.end(), m_data.begin(), m_data.end());
    for (const Record& r : m_records) {
        Bytes rec = RecordBytes(r);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

bool PackBuilder::WriteTo(const std::string& path) const { return WriteFile(path, Build()); }

// The three folders carry no data, so the directory offset of this pack is 34.
PackBuilder DemoPack() {
    PackBuilder b;
    b.AddFolder("texs");
    b.AddFolder("hqwavs");
    b.AddFolder("lqwavs");
    return b;
}

// Returns false when the open fails, the write is short, or the close fails. The close is done
// even after a short write.
bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// An empty result stands for both a file that could not be opened and an empty file. The file is
// read in 64 KiB chunks.
Bytes ReadFile(const std::string& path) {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

}  // namespace packtest
