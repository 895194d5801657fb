// Speed of the pack archive against plain floors:
//  - Open of 1,000 and 100,000 entries vs reading the file and walking its records;
//  - FindEntry on 100,000 entries vs folding the name + std::unordered_map::find;
//  - 30 AddFile into the 100,000-entry pack vs fwrite of the same bytes;
//  - with libzip / PhysicsFS (when found at configure time): open and look up
//    in a zip holding the same names.
#include "pack/packer.h"
#include "tests/support/pack_writer.h"

#include <benchmark/benchmark.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#ifdef PACK_BENCH_LIBZIP
#include <zip.h>
#endif
#ifdef PACK_BENCH_PHYSFS
#include <physfs.h>
#endif

namespace {

using packtest::Bytes;

#ifdef __GLIBC__
constexpr int kHeapKept = 512 << 20;          // never trimmed within a run
constexpr int kLargestHeapBlock = 32 << 20;   // glibc's own upper bound for the adaptive threshold
#endif

constexpr uint32_t kFixtureTime = 0x60000000u;
void PutRecord(Bytes& out, const std::string& name, const std::string* path, int32_t parent, uint32_t size,
               uint32_t offset, uint32_t flags) {
    const Bytes record =
        packtest::RecordBytes(name.c_str(), path ? path->c_str() : nullptr, parent, size, offset, kFixtureTime, flags);
    out.insert(out.end(), record.begin(), record.end());
}
Bytes HeaderOf(uint32_t total, uint32_t count, uint32_t dirOffset) {
    return packtest::HeaderBytes(packfmt::kHeaderClearedOnFileRemoval, total, 0, count, dirOffset);
}

const char* const kFolders[] = {"texs", "hqwavs", "lqwavs"};
const char* const kExtensions[] = {".tex", ".ogg", ".ogg"};

// A pack of three folders and entries - 3 files of 16 bytes each, named like the game's.
struct Fixture {
    std::string path;
    std::vector<std::string> names;  // full names of the files, as a caller gives them
    Bytes bytes;
    uint32_t dataEnd = 0;
};

Fixture& PackOf(int entries) {
    static std::unordered_map<int, Fixture> made;
    auto it = made.find(entries);
    if (it != made.end()) return it->second;
    Fixture& f = made[entries];
    f.path = "/tmp/pack_bench_" + std::to_string(entries) + ".kxp";
    const int files = entries - 3;
    const uint32_t dataEnd = 34 + 16u * static_cast<uint32_t>(files);
    f.bytes = HeaderOf(16u * static_cast<uint32_t>(files), static_cast<uint32_t>(entries), dataEnd);
    f.bytes.resize(dataEnd, 'd');
    for (int i = 0; i < 3; ++i) PutRecord(f.bytes, kFolders[i], nullptr, -1, 0, 0, packfmt::kFolderEntry);
    char name[64];
    for (int i = 0; i < files; ++i) {
        const int folder = i % 3;
        std::snprintf(name, sizeof name, "Recortada_%06d stereo%s", i, kExtensions[folder]);
        const std::string path = std::string(kFolders[folder]) + "\\";
        PutRecord(f.bytes, name, &path, folder, 16, 34 + 16u * static_cast<uint32_t>(i), packfmt::kFileEntry);
        f.names.push_back(path + name);
    }
    f.dataEnd = dataEnd;
    packtest::WriteFile(f.path, f.bytes);
    return f;
}

void BM_Open(benchmark::State& state) {
    Fixture& f = PackOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CPacker* packer = new CPacker;
        if (packer->Open(f.path.c_str(), CPacker::kReadWrite) != CPacker::kOpened) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(packer->EntryCount());
        state.PauseTiming();  // closing is not part of opening
        delete packer;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Open)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The floors: read the whole file with one fread and walk its records; then
// the same with what every entry must own besides: the entry, its name and
// its path, each allocated with new and filled from the record, as the
// packer keeps them. Neither folds, hashes or indexes a key.
template <bool kMakeEntries>
void OpenFloor(benchmark::State& state) {
    Fixture& f = PackOf(static_cast<int>(state.range(0)));
    std::vector<CPackEntry*> entries;
    for (auto _ : state) {
        FILE* in = std::fopen(f.path.c_str(), "rb");
        std::fseek(in, 0, SEEK_END);
        const long length = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
        Bytes bytes(static_cast<size_t>(length));
        std::fread(bytes.data(), 1, bytes.size(), in);
        std::fclose(in);
        auto get = [&](size_t at) {
            uint32_t v;
            std::memcpy(&v, bytes.data() + at, 4);
            return v;
        };
        size_t at = get(30);
        const uint32_t count = get(26);
        uint64_t sum = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t nameBytes = get(at);
            const size_t name = at + 4;
            at = name + nameBytes;
            const uint32_t pathBytes = get(at);
            const size_t path = at + 4;
            at = path + pathBytes;
            sum += get(at + 4);
            if (kMakeEntries) {
                CPackEntry* e = new CPackEntry;
                e->m_name = new char[nameBytes];
                std::memcpy(e->m_name, bytes.data() + name, nameBytes);
                if (pathBytes) {
                    e->m_path = new char[pathBytes];
                    std::memcpy(e->m_path, bytes.data() + path, pathBytes);
                }
                std::memcpy(&e->m_parent, bytes.data() + at, 4);
                e->m_size = get(at + 4);
                e->m_secondSize = get(at + 8);
                e->m_dataOffset = get(at + 12);
                e->m_time = get(at + 16);
                e->m_flags = get(at + 20);
                e->m_slot = static_cast<int32_t>(i);
                entries.push_back(e);
            }
            at += 24;
        }
        benchmark::DoNotOptimize(sum);
        if (kMakeEntries) {
            state.PauseTiming();  // as for Open: deleting is not part of it
            for (CPackEntry* e : entries) delete e;
            entries.clear();
            state.ResumeTiming();
        }
    }
}
void BM_OpenFloor(benchmark::State& state) { OpenFloor<false>(state); }
BENCHMARK(BM_OpenFloor)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
void BM_OpenFloorWithEntries(benchmark::State& state) { OpenFloor<true>(state); }
BENCHMARK(BM_OpenFloorWithEntries)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Lookup names in a mixed case and with forward slashes, in a shuffled order.
std::vector<std::string> LookupNames(const Fixture& f) {
    std::vector<std::string> names = f.names;
    std::mt19937 rng(7);
    std::shuffle(names.begin(), names.end(), rng);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string& n = names[i];
        for (char& c : n) {
            if (i % 2 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (i % 3 == 0 && c == '\\') c = '/';
        }
    }
    return names;
}

void BM_FindEntry(benchmark::State& state) {
    Fixture& f = PackOf(100000);
    CPacker packer;
    if (packer.Open(f.path.c_str(), CPacker::kReadWrite) != CPacker::kOpened) state.SkipWithError("open failed");
    const std::vector<std::string> names = LookupNames(f);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(packer.FindEntry(names[i].c_str()));
        if (++i == names.size()) i = 0;
    }
}
BENCHMARK(BM_FindEntry);

void BM_FindUnorderedMap(benchmark::State& state) {
    Fixture& f = PackOf(100000);
    std::unordered_map<std::string, int> map;
    auto fold = [](const char* s) {
        std::string key(s);
        for (char& c : key) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            else if (c == '/') c = '\\';
        }
        return key;
    };
    for (size_t k = 0; k < f.names.size(); ++k) map.emplace(fold(f.names[k].c_str()), static_cast<int>(k));
    const std::vector<std::string> names = LookupNames(f);
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(fold(names[i].c_str()));
        benchmark::DoNotOptimize(it);
        if (++i == names.size()) i = 0;
    }
}
BENCHMARK(BM_FindUnorderedMap);

constexpr int kAdds = 30;
constexpr uint32_t kAddSize = 16384;

void BM_AddFile30(benchmark::State& state) {
    Fixture& f = PackOf(100000);
    const std::string path = "/tmp/pack_bench_add.kxp";
    const std::string data(kAddSize, 'n');
    char name[32];
    for (auto _ : state) {
        state.PauseTiming();
        packtest::WriteFile(path, f.bytes);
        CPacker* packer = new CPacker;
        packer->Open(path.c_str(), CPacker::kReadWrite);
        const int32_t folder = packer->OpenEntry("texs");
        state.ResumeTiming();
        for (int i = 0; i < kAdds; ++i) {
            std::snprintf(name, sizeof name, "nuevo_%02d.tex", i);
            if (packer->AddFile(name, folder, data.data(), kAddSize) < 0) state.SkipWithError("add failed");
        }
        state.PauseTiming();
        delete packer;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddFile30)->Unit(benchmark::kMillisecond);

// The same bytes with plain fwrite: for every add its data, the header and the
// directory grown by one record, then a flush.
void BM_AddFwrite30(benchmark::State& state) {
    Fixture& f = PackOf(100000);
    const std::string path = "/tmp/pack_bench_fwrite.kxp";
    const std::string data(kAddSize, 'n');
    const size_t dirStart = f.dataEnd;
    Bytes directory(f.bytes.begin() + static_cast<long>(dirStart), f.bytes.end());
    std::vector<size_t> dirLength;
    std::vector<Bytes> headers;
    char name[32];
    const std::string folderPath = "texs\\";
    for (int i = 0; i < kAdds; ++i) {
        std::snprintf(name, sizeof name, "nuevo_%02d.tex", i);
        const uint32_t offset = f.dataEnd + kAddSize * static_cast<uint32_t>(i);
        PutRecord(directory, name, &folderPath, 0, kAddSize, offset, packfmt::kFileEntry);
        dirLength.push_back(directory.size());
        headers.push_back(HeaderOf(0, 100000u + static_cast<uint32_t>(i) + 1, offset + kAddSize));
    }
    for (auto _ : state) {
        state.PauseTiming();
        packtest::WriteFile(path, f.bytes);
        FILE* out = std::fopen(path.c_str(), "r+b");
        state.ResumeTiming();
        for (int i = 0; i < kAdds; ++i) {
            const long offset = static_cast<long>(f.dataEnd + kAddSize * static_cast<uint32_t>(i));
            std::fseek(out, offset, SEEK_SET);
            std::fwrite(data.data(), 1, data.size(), out);
            std::fseek(out, 0, SEEK_SET);
            std::fwrite(headers[static_cast<size_t>(i)].data(), 1, 34, out);
            std::fseek(out, offset + kAddSize, SEEK_SET);
            std::fwrite(directory.data(), 1, dirLength[static_cast<size_t>(i)], out);
            std::fflush(out);
        }
        state.PauseTiming();
        std::fclose(out);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddFwrite30)->Unit(benchmark::kMillisecond);

#if defined(PACK_BENCH_LIBZIP) || defined(PACK_BENCH_PHYSFS)
// A zip (stored, empty files) with the fixture's names, slashes for folders.
const std::string& ZipOf100000() {
    static std::string path;
    if (!path.empty()) return path;
    path = "/tmp/pack_bench_100000.zip";
    Fixture& f = PackOf(100000);
#ifdef PACK_BENCH_LIBZIP
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (std::string n : f.names) {
        for (char& c : n) if (c == '\\') c = '/';
        zip_source_t* src = zip_source_buffer(z, "0123456789abcdef", 16, 0);
        zip_file_add(z, n.c_str(), src, ZIP_FL_ENC_UTF_8);
    }
    zip_close(z);
#endif
    return path;
}
#endif

#ifdef PACK_BENCH_LIBZIP
void BM_LibzipOpen(benchmark::State& state) {
    const std::string& path = ZipOf100000();
    for (auto _ : state) {
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
        benchmark::DoNotOptimize(z);
        zip_discard(z);
    }
}
BENCHMARK(BM_LibzipOpen)->Unit(benchmark::kMillisecond);

void BM_LibzipLocate(benchmark::State& state) {
    const std::string& path = ZipOf100000();
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    std::vector<std::string> names = LookupNames(PackOf(100000));
    for (std::string& n : names) for (char& c : n) if (c == '\\') c = '/';
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zip_name_locate(z, names[i].c_str(), ZIP_FL_NOCASE));
        if (++i == names.size()) i = 0;
    }
    zip_discard(z);
}
BENCHMARK(BM_LibzipLocate);
#endif

#ifdef PACK_BENCH_PHYSFS
void BM_PhysfsMount(benchmark::State& state) {
    const std::string& path = ZipOf100000();
    PHYSFS_init(nullptr);
    for (auto _ : state) {
        PHYSFS_mount(path.c_str(), nullptr, 0);
        PHYSFS_unmount(path.c_str());
    }
    PHYSFS_deinit();
}
BENCHMARK(BM_PhysfsMount)->Unit(benchmark::kMillisecond);

void BM_PhysfsExists(benchmark::State& state) {
    const std::string& path = ZipOf100000();
    PHYSFS_init(nullptr);
    PHYSFS_mount(path.c_str(), nullptr, 0);
    std::vector<std::string> names = PackOf(100000).names;
    std::mt19937 rng(7);
    std::shuffle(names.begin(), names.end(), rng);
    for (std::string& n : names) for (char& c : n) if (c == '\\') c = '/';
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PHYSFS_exists(names[i].c_str()));
        if (++i == names.size()) i = 0;
    }
    PHYSFS_deinit();
}
BENCHMARK(BM_PhysfsExists);
#endif

}  // namespace

// Every iteration starts from the same heap: with glibc's default, adaptive
// thresholds, whether the heap is handed back to the system after a packer
// is deleted (and faulted in again, page by page, by the next Open) depends
// on where unrelated small blocks happened to land, and one build measured
// the same Open at 13 ms in one layout and 60-85 ms in another.
int main(int argc, char** argv) {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, kHeapKept);
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
