#include "pack/name_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(NameHash, KnownValues) {
    struct Case {
        std::string key;
        uint32_t buckets;
        uint32_t expected;
    };
    const std::string e9(13, '\xE9');
    const Case cases[] = {
        {"", 64, 20},
        {"A", 64, 6},
        {"ABC", 64, 12},
        {"ABC", 97, 72},
        {"0123456789AB", 64, 5},  // one whole block, empty tail
        {e9, 64, 9},               // bytes sign-extended (unsigned reading gives 56)
        {e9, 97, 52},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameHash(c.key.data(), static_cast<uint32_t>(c.key.size()), c.buckets), c.expected)
            << "key of " << c.key.size() << " bytes, " << c.buckets << " buckets";
    }
}

TEST(ToBackslashes, TurnsEverySlash) {
    char s[] = "a/b\\c//d";
    ToBackslashes(s);
    EXPECT_STREQ(s, "a\\b\\c\\\\d");
}

TEST(BuildEntryKey, FoldsAsciiOnlyAndSlashes) {
    char buffer[8];
    char* key = BuildEntryKey("texs/", "Bot\xE9n.tex", buffer, sizeof buffer);  // too long: malloc'ed
    ASSERT_NE(key, buffer);
    EXPECT_STREQ(key, "TEXS\\BOT\xE9N.TEX");
    free(key);
    key = BuildEntryKey(nullptr, "a/b", buffer, sizeof buffer);
    EXPECT_EQ(key, buffer);
    EXPECT_STREQ(key, "A\\B");
}

// Every byte value, at every offset within a word and in the tail, folds
// as _strupr then ToBackslashes would have it.
TEST(FoldEntryKey, EveryByteAtEveryOffset) {
    std::string all;
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    for (size_t shift = 0; shift < 8; ++shift) {
        const std::string text = all.substr(shift) + all.substr(0, shift);
        for (size_t pathChars : {size_t{0}, size_t{5}, size_t{100}}) {
            std::string expected = text;
            for (char& c : expected) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                if (c == '/') c = '\\';
            }
            std::vector<char> out(text.size() + 1, 'x');
            FoldEntryKey(pathChars ? text.data() : nullptr, pathChars, text.data() + pathChars,
                         text.size() - pathChars, out.data());
            ASSERT_EQ(std::string(out.data()), expected) << "shift " << shift << ", path " << pathChars;
        }
    }
}

// Distinct keys that all hash to one bucket of an index with n buckets.
std::vector<std::string> Colliding(int32_t n, size_t count, uint32_t* bucket) {
    std::map<uint32_t, std::vector<std::string>> byBucket;
    for (int i = 0;; ++i) {
        std::string key = "K" + std::to_string(i);
        uint32_t h = NameHash(key.c_str(), static_cast<uint32_t>(key.size()), static_cast<uint32_t>(n));
        auto& keys = byBucket[h];
        keys.push_back(key);
        if (keys.size() == count) {
            *bucket = h;
            return keys;
        }
    }
}

TEST(CNameIndex, ComparesBytesExactly) {
    CNameIndex index(64);
    const int32_t a = index.Insert("TEXS\\A.TEX");
    EXPECT_NE(index.Insert("texs\\a.tex"), a);
    EXPECT_NE(index.Insert("TEXS/A.TEX"), a);
    EXPECT_EQ(index.Find("TEXS\\A.TEX"), a);
    EXPECT_EQ(index.Find("TEXS\\A.TE"), -1);
    EXPECT_TRUE(index.Verify());
}

// A batch gives the ids, slots and pool of one Insert per key in order, also
// with keys repeated and colliding within one batch and across batches.
TEST(CNameIndex, InsertManyMatchesInsertsInOrder) {
    const int32_t n = 64;
    uint32_t h = 0;
    std::vector<std::string> keys = Colliding(n, 40, &h);
    for (int i = 0; i < 60; ++i) keys.push_back("OTHER" + std::to_string(i % 45));
    keys.push_back(keys[3]);
    keys.push_back(keys[0]);
    std::vector<const char*> pointers;
    std::vector<uint32_t> lengths;
    for (const std::string& k : keys) {
        pointers.push_back(k.c_str());
        lengths.push_back(static_cast<uint32_t>(k.size()));
    }
    CNameIndex single(n), batched(n);
    std::vector<int32_t> ids(keys.size(), -7);
    batched.InsertMany(pointers.data(), lengths.data(), static_cast<uint32_t>(keys.size()), ids.data());
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(ids[i], single.Insert(keys[i].c_str())) << "key " << i;
    ASSERT_EQ(batched.OverflowCapacity(), single.OverflowCapacity());
    EXPECT_EQ(batched.PoolUsed(), single.PoolUsed());
    for (int32_t id = 0; id < n + single.OverflowCapacity(); ++id) {
        const NameSlot* a = single.Slot(id);
        const NameSlot* b = batched.Slot(id);
        EXPECT_EQ(std::memcmp(a, b, sizeof(NameSlot)), 0) << "id " << id;
    }
    EXPECT_TRUE(batched.Verify());
}

TEST(CNameIndex, CountsRepeatedInserts) {
    CNameIndex index(64);
    const int32_t id = index.Insert("KEY");
    EXPECT_EQ(index.Insert("KEY"), id);
    index.Release(id);
    EXPECT_EQ(index.Find("KEY"), id);
    index.Release(id);
    EXPECT_EQ(index.Find("KEY"), -1);
    index.Release(-1);  // ignored
    EXPECT_EQ(index.PoolUsed(), 0);
    EXPECT_TRUE(index.Verify());
}

TEST(CNameIndex, ChainsCollidingKeysAndKeepsThemAfterTheBucketGoes) {
    const int32_t n = 64;
    uint32_t h = 0;
    const std::vector<std::string> keys = Colliding(n, 4, &h);
    CNameIndex index(n);
    EXPECT_EQ(index.Insert(keys[0].c_str()), static_cast<int32_t>(h));
    EXPECT_EQ(index.Insert(keys[1].c_str()), n);
    EXPECT_EQ(index.Insert(keys[2].c_str()), n + 1);
    EXPECT_EQ(index.Slot(n + 1)->backLink, n);
    EXPECT_EQ(index.Slot(n)->backLink, static_cast<int32_t>(h));
    EXPECT_EQ(index.OverflowCapacity(), 32);

    index.Release(static_cast<int32_t>(h));  // the bucket is free but still heads its chain
    EXPECT_EQ(index.Find(keys[0].c_str()), -1);
    EXPECT_EQ(index.Find(keys[1].c_str()), n);
    EXPECT_EQ(index.Find(keys[2].c_str()), n + 1);
    EXPECT_TRUE(index.Verify());
    // A key already in the chain is found there, not put into the free bucket.
    EXPECT_EQ(index.Insert(keys[2].c_str()), n + 1);
    EXPECT_EQ(index.Insert(keys[3].c_str()), static_cast<int32_t>(h));
    EXPECT_EQ(index.Slot(static_cast<int32_t>(h))->nextId, n);
    EXPECT_TRUE(index.Verify());
}

TEST(CNameIndex, ReleasingTheMiddleOfAChainRelinksBothWays) {
    const int32_t n = 64;
    uint32_t h = 0;
    const std::vector<std::string> keys = Colliding(n, 5, &h);
    CNameIndex index(n);
    for (int i = 0; i < 4; ++i) index.Insert(keys[i].c_str());  // bucket, then N, N+1, N+2
    index.Release(n + 1);
    EXPECT_EQ(index.Slot(n)->nextId, n + 2);
    EXPECT_EQ(index.Slot(n + 2)->backLink, n);
    EXPECT_EQ(index.Find(keys[3].c_str()), n + 2);
    EXPECT_TRUE(index.Verify());
    EXPECT_EQ(index.Insert(keys[4].c_str()), n + 1);  // the lowest free overflow slot again
    EXPECT_EQ(index.Slot(n + 2)->nextId, n + 1);     // ... at the end of the chain
    EXPECT_TRUE(index.Verify());
}

TEST(CNameIndex, OverflowGrowsBy32) {
    CNameIndex index(1);  // every key collides
    for (int i = 0; i <= 33; ++i) {
        const int32_t id = index.Insert(("K" + std::to_string(i)).c_str());
        EXPECT_EQ(id, i);
    }
    EXPECT_EQ(index.OverflowCapacity(), 64);  // the 33rd overflow slot, index 32, id 33
    EXPECT_EQ(index.Find("K33"), 33);
    EXPECT_TRUE(index.Verify());
}

TEST(CNameIndex, PoolGrowthRule) {
    CNameIndex first(64);
    first.Insert("123456789");
    EXPECT_EQ(first.PoolCapacity(), 512);

    for (int len : {10, 11}) {
        CNameIndex index(64);
        for (int i = 0; i < 4; ++i) index.Insert((std::string(1, static_cast<char>('a' + i)) + std::string(123, 'x')).c_str());
        ASSERT_EQ(index.PoolUsed(), 500);
        ASSERT_EQ(index.PoolCapacity(), 512);
        index.Insert(std::string(static_cast<size_t>(len), 'y').c_str());
        // used + L equal to the capacity grows too: one byte always stays spare.
        EXPECT_EQ(index.PoolCapacity(), len == 10 ? 512 : 1536) << len;
        EXPECT_EQ(index.PoolUsed(), 500 + len + 1);
    }
}

TEST(CNameIndex, RemovingAStringKeepsTheOthers) {
    CNameIndex index(64);
    const int32_t a = index.Insert("FIRST");
    const int32_t b = index.Insert("SECOND");
    const int32_t c = index.Insert("");  // the empty key is a key: one pool byte
    EXPECT_EQ(index.PoolUsed(), 6 + 7 + 1);
    const int32_t offsetC = index.Slot(c)->stringOffset;
    index.Release(a);
    EXPECT_EQ(index.PoolUsed(), 7 + 1);
    EXPECT_STREQ(index.Key(b), "SECOND");
    EXPECT_STREQ(index.Key(c), "");
    EXPECT_EQ(index.Slot(c)->stringOffset, offsetC - 6);
    EXPECT_EQ(index.Find(""), c);
    EXPECT_TRUE(index.Verify());
}

// Random inserts and releases against a plain model, with few buckets so that
// chains, free buckets heading chains and slot reuse all occur.
TEST(CNameIndex, AgreesWithAModelUnderRandomUse) {
    for (int32_t buckets : {1, 3, 7}) {
        CNameIndex index(buckets);
        std::map<std::string, std::pair<int32_t, int>> model;  // key -> (id, count)
        std::mt19937 rng(static_cast<uint32_t>(buckets));
        for (int step = 0; step < 3000; ++step) {
            const std::string key = "k" + std::to_string(rng() % 60);
            auto it = model.find(key);
            if (rng() % 2 == 0 || it == model.end()) {
                const int32_t id = index.Insert(key.c_str());
                if (it != model.end()) {
                    ASSERT_EQ(id, it->second.first);
                    ++it->second.second;
                } else {
                    for (auto& [other, entry] : model) ASSERT_NE(entry.first, id) << other;
                    model[key] = {id, 1};
                }
            } else {
                index.Release(it->second.first);
                if (--it->second.second == 0) model.erase(it);
            }
            ASSERT_TRUE(index.Verify()) << "step " << step;
            for (const auto& [k, entry] : model) ASSERT_EQ(index.Find(k.c_str()), entry.first);
            ASSERT_EQ(index.LiveKeys(), static_cast<int32_t>(model.size()));
        }
    }
}

}  // namespace
