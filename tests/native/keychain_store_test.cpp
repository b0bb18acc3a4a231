// The chunked store over a recording fake back end, and the keychain commands over the memory back end.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "keychain/commands.hpp"
#include "keychain/manifest.hpp"
#include "keychain/store.hpp"
#include "test_support.hpp"

namespace brevant::keychain {
namespace {

// Keeps entries in a map of its own, records every call, and fails the call numbered `fail_at`
// (counting from 0) without touching anything.
class RecordingBackend final : public CredentialBackend {
 public:
  // Ordered with a transparent comparator, so a string_view account can be looked up without
  // building a string. Tests also seed and inspect this map directly, which leaves no trace in the
  // call log.
  std::map<std::string, std::string, std::less<>> entries;
  std::vector<std::string> calls;
  // While this is empty it compares unequal to every call number, so no call fails.
  std::optional<std::size_t> fail_at;

  std::expected<std::optional<Secret>, std::string> get(std::string_view account) override {
    if (auto fault = step("get " + std::string(account)); !fault) return std::unexpected(fault.error());
    auto found = entries.find(account);
    // An absent account is a successful answer with an empty optional. An error is kept for a
    // failed call, so the store can tell "no manifest" from "could not read".
    if (found == entries.end()) return std::optional<Secret>();
    return std::optional<Secret>(found->second);
  }
  Status set(std::string_view account, std::string_view secret) override {
    // Manifest writes are recorded with their text, chunk writes by account alone.
    std::string call = "set " + std::string(account);
    if (account == "store") call += " " + std::string(secret);
    if (auto fault = step(call); !fault) return fault;
    // The size check comes after the call is logged and before the map is touched, so an oversized
    // chunk shows up in the log but stores nothing.
    if (auto size = check_secret_size(secret); !size) return size;
    entries.insert_or_assign(std::string(account), std::string(secret));
    return {};
  }
  Status remove(std::string_view account) override {
    if (auto fault = step("delete " + std::string(account)); !fault) return fault;
    // Removing an absent account succeeds. Clearing a store with an unusable manifest depends on
    // this, because it deletes accounts that may not exist.
    if (auto found = entries.find(account); found != entries.end()) entries.erase(found);
    return {};
  }

 private:
  Status step(std::string call) {
    // Compared before the push, so the size is this call's own number: with eight calls logged,
    // fail_at = 8 hits the ninth. The failing call is logged too, so the log grows past the number
    // and the fault fires once unless the log is cleared.
    const bool fails = fail_at == calls.size();
    calls.push_back(std::move(call));
    if (fails) return std::unexpected(std::string("injected fault"));
    return {};
  }
};

// The pair's key is const to match the map's own value type, which lets the list be handed
// straight to the map's constructor.
StoreMap map_of(std::initializer_list<std::pair<const std::string, std::string>> entries) {
  return StoreMap(entries);
}

// A store saved by the store itself, with the call log cleared.
RecordingBackend backend_holding(const StoreMap& map) {
  RecordingBackend backend;
  // EXPECT is used because ASSERT needs a function returning void. The first save on a fresh back
  // end ends with slot 0 active; saving an empty map leaves no entries at all.
  EXPECT_TRUE(save_store(backend, map).has_value());
  // Clearing the log also restarts the numbering that fail_at counts in, so call 0 is the first
  // call of the change under test.
  backend.calls.clear();
  return backend;
}

// Every chunk credential lies within the count its slot has in the manifest; without a manifest, none exists.
void expect_every_chunk_recorded(const RecordingBackend& backend) {
  // Stays empty when there is no manifest entry, in which case the first chunk met below fails the
  // check. The assertions return from this helper alone; the calling test carries on.
  std::optional<Manifest> manifest;
  if (auto text = backend.entries.find("store"); text != backend.entries.end()) {
    auto parsed = parse_manifest(text->second);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    manifest = *parsed;
  }
  for (const auto& [account, bytes] : backend.entries) {
    if (account == "store") continue;
    unsigned slot = 0, index = 0;
    // Chunk accounts read "store.<slot>.<index>". Both numbers must parse, so an entry with a
    // differently shaped name fails here too.
    ASSERT_EQ(std::sscanf(account.c_str(), "store.%u.%u", &slot, &index), 2) << account;
    ASSERT_TRUE(manifest.has_value()) << account << " exists without a manifest";
    // Index is zero-based and the manifest holds a count, hence strictly less: a count of 2 covers
    // indexes 0 and 1. The reverse is not required, since a recorded chunk may be missing after an
    // interrupted save.
    EXPECT_LT(index, manifest->chunks.at(slot))
        << account << " is not recorded in " << manifest_text(*manifest);
  }
}

// The default dump is compact, without spaces or line breaks, so its size can be compared with the
// chunk sizes the store produces.
std::string text_of(const StoreMap& map) { return nlohmann::json(map).dump(); }

TEST(ChunkedStore, EmptyStoreReadsNothingAndWritesNothing) {
  RecordingBackend backend;
  auto value = store_get(backend, "a");
  ASSERT_TRUE(value.has_value());
  EXPECT_FALSE(value->has_value());
  EXPECT_TRUE(store_remove(backend, "a").has_value());
  EXPECT_TRUE(save_store(backend, {}).has_value());
  // One manifest read for the get, two for the remove (once to load the map, once inside the save)
  // and one for the direct save. With no manifest there is nothing to delete, so no write follows.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"get store", "get store", "get store", "get store"}));
  EXPECT_TRUE(backend.entries.empty());
}

TEST(ChunkedStore, FirstSetRecordsSlotZeroBeforeWritingIt) {
  RecordingBackend backend;
  ASSERT_TRUE(store_set(backend, "a", "1").has_value());
  // The load and the save each read the manifest. The first manifest write records slot 0's coming
  // chunk but names slot 1, which has none, so a reader still sees an empty store until the last
  // write switches to slot 0. Recording the count first means that a failure in between leaves no
  // unknown chunk.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{
                               "get store",
                               "get store",
                               R"(set store {"active":1,"chunks":[1,0]})",
                               "set store.0.0",
                               R"(set store {"active":0,"chunks":[1,0]})",
                           }));
  EXPECT_EQ(backend.entries.at("store.0.0"), R"({"a":"1"})");
}

TEST(ChunkedStore, NextSetWritesTheOtherSlotThenEmptiesTheOld) {
  RecordingBackend backend = backend_holding(map_of({{"a", "1"}}));
  ASSERT_TRUE(store_set(backend, "b", std::string(3000, 'x')).has_value());
  // The new map text is 3016 bytes, so it needs two chunks, 2560 and 456 bytes. Slot 0 stays
  // active and intact until both are written; the second manifest write is the switch. The old
  // chunk is deleted after that, and its count drops to 0 once it is gone.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{
                               "get store",
                               "get store.0.0",
                               "get store",
                               R"(set store {"active":0,"chunks":[1,2]})",
                               "set store.1.0",
                               "set store.1.1",
                               R"(set store {"active":1,"chunks":[1,2]})",
                               "delete store.0.0",
                               R"(set store {"active":1,"chunks":[0,2]})",
                           }));
  // The manifest, store.1.0 and store.1.1.
  EXPECT_EQ(backend.entries.size(), 3u);
}

TEST(ChunkedStore, SettingTheSameValueStillRewritesTheMap) {
  RecordingBackend backend = backend_holding(map_of({{"a", "1"}}));
  ASSERT_TRUE(store_set(backend, "a", "1").has_value());
  // Values are not compared before saving: the same text goes to the other slot, so the active
  // slot moves from 0 to 1.
  EXPECT_EQ(backend.calls.back(), R"(set store {"active":1,"chunks":[0,1]})");
}

TEST(ChunkedStore, RemovingTheLastEntryEmptiesTheStoreBeforeDeletingIt) {
  RecordingBackend backend = backend_holding(map_of({{"a", "1"}}));
  // This second save moves the store to slot 1 with two chunks (3008 bytes of text), so the
  // removal has to deal with more than one chunk and an active slot other than 0.
  ASSERT_TRUE(store_set(backend, "a", std::string(3000, 'x')).has_value());
  backend.calls.clear();
  ASSERT_TRUE(store_remove(backend, "a").has_value());
  // The removal takes effect at the manifest write that names slot 0 with no chunks. The manifest
  // goes last because it is the record of which chunks still have to be deleted; without it, a
  // failure halfway would strand them.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{
                               "get store",
                               "get store.1.0",
                               "get store.1.1",
                               "get store",
                               R"(set store {"active":0,"chunks":[0,2]})",
                               "delete store.1.0",
                               "delete store.1.1",
                               "delete store",
                           }));
  EXPECT_TRUE(backend.entries.empty());
}

TEST(ChunkedStore, ClearDeletesWithoutReadingTheMap) {
  RecordingBackend backend = backend_holding(map_of({{"a", "1"}}));
  ASSERT_TRUE(save_store(backend, {}).has_value());
  // No "get store.0.0" appears: the chunk count in the manifest is enough to clear, so a store
  // whose map cannot be parsed can still be emptied.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{
                               "get store",
                               R"(set store {"active":1,"chunks":[1,0]})",
                               "delete store.0.0",
                               "delete store",
                           }));
  EXPECT_TRUE(backend.entries.empty());
}

TEST(ChunkedStore, CutsTheMapTextEvery2560Bytes) {
  // {"k":"…"} is 8 bytes around the value.
  struct Case {
    std::size_t text_bytes;
    std::vector<std::size_t> chunk_bytes;
  };
  for (const Case& c :
       {Case{2559, {2559}}, Case{2560, {2560}}, Case{2561, {2560, 1}}, Case{5121, {2560, 2560, 1}}}) {
    SCOPED_TRACE(c.text_bytes);
    RecordingBackend backend;
    // The letter v needs no JSON escaping, so value bytes and text bytes match one to one: a
    // 2561-byte text takes a value of 2553.
    const StoreMap map = map_of({{"k", std::string(c.text_bytes - 8, 'v')}});
    ASSERT_EQ(text_of(map).size(), c.text_bytes);
    ASSERT_TRUE(save_store(backend, map).has_value());
    // One entry per chunk plus the manifest. A text of exactly 2560 bytes must not produce a
    // second, empty chunk.
    ASSERT_EQ(backend.entries.size(), c.chunk_bytes.size() + 1);
    for (std::size_t index = 0; index < c.chunk_bytes.size(); ++index) {
      EXPECT_EQ(backend.entries.at("store.0." + std::to_string(index)).size(), c.chunk_bytes[index]);
    }
    // An expected value compared with a plain map is equal only when it holds a value and that
    // value matches, so a load error fails here as well.
    EXPECT_EQ(load_store(backend), map);
  }
}

TEST(ChunkedStore, MultiByteCharacterAcrossAChunkEdgeReadsBack) {
  // The two bytes of "é" land at 2559 and 2560: the first chunk ends inside the character.
  const std::string value = std::string(2553, 'a') + "\xc3\xa9" + "ü€";
  RecordingBackend backend;
  ASSERT_TRUE(store_set(backend, "k", value).has_value());
  EXPECT_EQ(backend.entries.at("store.0.0").back(), '\xc3');
  auto read = store_get(backend, "k");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, value);
}

// Each scenario runs once to count its back-end calls, then once per call with that call failing.
struct FaultScenario {
  // Also becomes the suffix of the test name, so it must be unique in the suite and made of
  // letters, digits and underscores.
  const char* name;
  StoreMap before;
  // Takes the back end by reference and keeps no state, because it is run again on a fresh back
  // end for every fault position.
  std::function<Status(CredentialBackend&)> change;
  StoreMap after;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name in place of the
// struct's raw bytes.
void PrintTo(const FaultScenario& scenario, std::ostream* out) { *out << scenario.name; }

class ChunkedStoreFaults : public testing::TestWithParam<FaultScenario> {};

TEST_P(ChunkedStoreFaults, StoreStaysReadableAsTheOldOrTheNewMap) {
  const FaultScenario& scenario = GetParam();
  RecordingBackend dry_run = backend_holding(scenario.before);
  ASSERT_TRUE(scenario.change(dry_run).has_value());
  // Copied before the load below, which would add its own reads to the log and so add fault
  // positions that the change never reaches.
  const std::vector<std::string> steps = dry_run.calls;
  ASSERT_EQ(load_store(dry_run), scenario.after);

  for (std::size_t fault = 0; fault < steps.size(); ++fault) {
    SCOPED_TRACE("failing call " + std::to_string(fault) + ": " + steps[fault]);
    RecordingBackend backend = backend_holding(scenario.before);
    backend.fail_at = fault;
    auto changed = scenario.change(backend);
    ASSERT_FALSE(changed.has_value());
    // The back end's message must come through unchanged, which also shows that the change stopped
    // at the injected fault and not at some other error.
    EXPECT_EQ(changed.error(), "injected fault");
    backend.fail_at.reset();
    expect_every_chunk_recorded(backend);

    auto seen = load_store(backend);
    ASSERT_TRUE(seen.has_value()) << seen.error();
    // A fault up to and including the manifest write that switches slots leaves the old map; a
    // later one, during the deletes, leaves the new map even though the change reported failure.
    EXPECT_TRUE(*seen == scenario.before || *seen == scenario.after) << text_of(*seen);

    // Every later command works, and a clear leaves nothing behind.
    ASSERT_TRUE(store_set(backend, "later", "value").has_value());
    expect_every_chunk_recorded(backend);
    auto later = store_get(backend, "later");
    ASSERT_TRUE(later.has_value()) << later.error();
    EXPECT_EQ(*later, "value");
    // Clearing finds chunks through the manifest, so an empty back end afterwards shows that the
    // interrupted change left no chunk unrecorded.
    ASSERT_TRUE(save_store(backend, {}).has_value());
    EXPECT_TRUE(backend.entries.empty());
  }
}

// As the single entry "a" this makes 6008 bytes of text, which is three chunks, so faults can fall
// between chunk writes and between chunk deletes.
const std::string kLong(6000, 'l');

// The scenarios cover starting from nothing, adding chunks, shrinking from three chunks to one,
// and emptying a store both with a load first (remove_last) and without one (clear).
INSTANTIATE_TEST_SUITE_P(
    EveryStep, ChunkedStoreFaults,
    testing::Values(FaultScenario{"first_set",
                                  {},
                                  [](CredentialBackend& b) { return store_set(b, "a", kLong); },
                                  map_of({{"a", kLong}})},
                    FaultScenario{"next_set", map_of({{"a", "1"}}),
                                  [](CredentialBackend& b) { return store_set(b, "b", kLong); },
                                  map_of({{"a", "1"}, {"b", kLong}})},
                    FaultScenario{"shrinking_set", map_of({{"a", kLong}}),
                                  [](CredentialBackend& b) { return store_set(b, "a", "short"); },
                                  map_of({{"a", "short"}})},
                    FaultScenario{"remove_last",
                                  map_of({{"a", kLong}}),
                                  [](CredentialBackend& b) { return store_remove(b, "a"); },
                                  {}},
                    FaultScenario{"clear",
                                  map_of({{"a", kLong}, {"b", "2"}}),
                                  [](CredentialBackend& b) { return save_store(b, {}); },
                                  {}}),
    [](const testing::TestParamInfo<FaultScenario>& info) { return std::string(info.param.name); });

TEST(ChunkedStoreFaults, LeftoversOfAnInterruptedSaveAreClearedByTheNext) {
  // A save that fails after its commit leaves the old slot's chunks, still recorded.
  RecordingBackend backend = backend_holding(map_of({{"a", kLong}}));
  // Calls 0 to 4 read the manifest, the three old chunks and the manifest again; 5 records the new
  // count, 6 writes store.1.0 and 7 switches to slot 1. Call 8 is therefore the first delete after
  // the switch.
  backend.fail_at = 8;
  ASSERT_FALSE(store_set(backend, "a", "1").has_value());
  ASSERT_EQ(backend.calls.at(8), "delete store.0.0");
  backend.fail_at.reset();
  // Slot 0 keeps its count of 3 because the count is lowered only after the deletes have
  // succeeded.
  EXPECT_EQ(backend.entries.at("store"), R"({"active":1,"chunks":[3,1]})");

  // The next save writes into that slot and deletes what lies beyond its own chunk.
  ASSERT_TRUE(store_set(backend, "a", "2").has_value());
  // Slot 0 held three leftover chunks and the new text needs one, so store.0.1 and store.0.2 have
  // to go. Lowering the count without deleting them would leave them beyond the reach of a later
  // clear.
  EXPECT_EQ(backend.entries.at("store"), R"({"active":0,"chunks":[1,0]})");
  EXPECT_EQ(backend.entries.size(), 2u);
}

TEST(ChunkedStoreManifest, MemberOrderAndExtraMembersDoNotMatter) {
  RecordingBackend backend;
  backend.entries = {{"store", R"({"chunks":[0,1],"note":"x","active":1})"}, {"store.1.0", R"({"a":"1"})"}};
  EXPECT_EQ(load_store(backend), map_of({{"a", "1"}}));
}

TEST(ChunkedStoreManifest, ChunksBeyondTheRecordedCountAreNeverRead) {
  RecordingBackend backend;
  // The stray texts are not JSON, so joining either of them to the map would make the load fail,
  // and the call log shows that they are not even fetched.
  backend.entries = {{"store", R"({"active":0,"chunks":[1,0]})"},
                     {"store.0.0", R"({"a":"1"})"},
                     {"store.0.1", "stray"},
                     {"store.1.0", "stray"}};
  EXPECT_EQ(load_store(backend), map_of({{"a", "1"}}));
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"get store", "get store.0.0"}));
}

TEST(ChunkedStoreManifest, ActiveSlotWithoutChunksIsAnEmptyStore) {
  RecordingBackend backend;
  backend.entries = {{"store", R"({"active":1,"chunks":[2,0]})"}, {"store.0.0", "old"}, {"store.0.1", "old"}};
  // Zero chunks means an empty map, not an empty text to parse, which would be malformed JSON. The
  // "old" chunks belong to the inactive slot and are ignored.
  EXPECT_EQ(load_store(backend), StoreMap());
  ASSERT_TRUE(store_set(backend, "a", "1").has_value());
  // The set goes to slot 0, overwrites store.0.0 and must delete the leftover store.0.1, which
  // leaves the manifest and one chunk.
  EXPECT_EQ(backend.entries.size(), 2u);
  EXPECT_EQ(load_store(backend), map_of({{"a", "1"}}));
}

TEST(ChunkedStoreManifest, SlotOutOfRangeRefusesAllButClear) {
  const std::string expected = "keychain manifest names slot 2, but only slots 0 and 1 exist";
  RecordingBackend backend;
  // Both counts are valid and only the slot number is wrong, so the clear below can still use the
  // counts to find the chunks.
  backend.entries = {{"store", R"({"active":2,"chunks":[1,1]})"}, {"store.0.0", "x"}, {"store.1.0", "y"}};
  const auto before = backend.entries;
  EXPECT_EQ(store_get(backend, "a").error(), expected);
  EXPECT_EQ(store_set(backend, "a", "1").error(), expected);
  EXPECT_EQ(store_remove(backend, "a").error(), expected);
  EXPECT_EQ(backend.entries, before);
  backend.calls.clear();
  ASSERT_TRUE(save_store(backend, {}).has_value());
  // Unlike a clear of a readable store, no manifest is written first; the recorded chunk of each
  // slot is deleted, then the manifest.
  EXPECT_EQ(backend.calls,
            (std::vector<std::string>{"get store", "delete store.0.0", "delete store.1.0", "delete store"}));
  EXPECT_TRUE(backend.entries.empty());
}

TEST(ChunkedStoreManifest, CountsNoMapNeedsMakeTheStoreUnreadableUntilCleared) {
  struct Case {
    std::string manifest;
    std::string error;
  };
  // In each case the bad count belongs to the slot that is not active, so the limit has to be
  // checked for both slots and not just the one being read. 4097 is one past the limit;
  // 18446744073709551615 is the largest 64-bit unsigned value, where adding one would wrap to 0.
  const std::vector<Case> cases = {
      {R"({"active":0,"chunks":[1,18446744073709551615]})",
       "keychain manifest records 18446744073709551615 chunks for slot 1, but a store never has more than 4096"},
      {R"({"active":1,"chunks":[4097,1]})",
       "keychain manifest records 4097 chunks for slot 0, but a store never has more than 4096"},
      {R"({"active":1,"chunks":[18446744073709551615,1]})",
       "keychain manifest records 18446744073709551615 chunks for slot 0, but a store never has more than 4096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    RecordingBackend backend;
    backend.entries = {{"store", c.manifest}, {"store.0.0", R"({"a":"1"})"}, {"store.1.0", R"({"a":"1"})"}};
    const auto before = backend.entries;
    EXPECT_EQ(store_get(backend, "a").error(), c.error);
    EXPECT_EQ(store_set(backend, "a", "2").error(), c.error);
    EXPECT_EQ(store_remove(backend, "a").error(), c.error);
    EXPECT_EQ(backend.entries, before);
    // Clearing deletes as far as a store ever writes chunks, then the manifest; the store is usable again.
    backend.calls.clear();
    ASSERT_TRUE(save_store(backend, {}).has_value());
    EXPECT_TRUE(backend.entries.empty());
    // At most one delete for each possible chunk in both slots, plus the manifest's read and its
    // delete: 2 * 4096 + 2 = 8194. A loop that trusted the recorded count would practically never
    // end.
    EXPECT_LE(backend.calls.size(), 2 * kMaxChunks + 2);
    EXPECT_EQ(backend.calls.back(), "delete store");
    ASSERT_TRUE(store_set(backend, "a", "2").has_value());
    EXPECT_EQ(load_store(backend), map_of({{"a", "2"}}));
  }
}

TEST(ChunkedStore, RefusesAMapLargerThanAStoreMayHold) {
  RecordingBackend backend;
  // The bytes around an empty value, {"k":""}, come to 8, so the value below may be 10485752 bytes
  // long.
  const std::size_t overhead = text_of(map_of({{"k", ""}})).size();
  ASSERT_TRUE(store_set(backend, "k", std::string(kMaxMapText - overhead, 'v')).has_value());
  // 4096 chunks of 2560 bytes make 10485760, so the largest map fills the last chunk exactly and
  // one more byte would need chunk 4097.
  EXPECT_EQ(backend.entries.at("store"), R"({"active":0,"chunks":[4096,0]})");
  const auto before = backend.entries;
  EXPECT_EQ(store_set(backend, "k", std::string(kMaxMapText - overhead + 1, 'v')).error(),
            "keychain store map is too large: 10485761 bytes, at most 10485760");
  EXPECT_EQ(backend.entries, before);
}

TEST(ChunkedStoreManifest, UnreadableStoresFailWithoutWriting) {
  struct Case {
    std::map<std::string, std::string, std::less<>> entries;
    std::string error;
  };
  // The cases go from a recorded chunk that does not exist, through manifests that are malformed
  // or wrongly typed, to map texts of the wrong shape. The cut-off manifest is 11 bytes long, and
  // byte 12 in its message is the position just past its end.
  const std::vector<Case> cases = {
      {{{"store", R"({"active":0,"chunks":[2,0]})"}, {"store.0.0", R"({"a":"1"})"}},
       "keychain store is missing chunk 1"},
      {{{"store", "{\"active\":0"}}, "keychain manifest is invalid: malformed JSON at byte 12"},
      {{{"store", R"({"active":-1,"chunks":[0,0]})"}},
       "keychain manifest is invalid: \"active\" is missing or not a non-negative integer"},
      {{{"store", R"({"active":0,"chunks":[1]})"}},
       "keychain manifest is invalid: \"chunks\" is missing or not an array of two non-negative integers"},
      {{{"store", R"({"active":0,"chunks":[1,0]})"}, {"store.0.0", R"(["a"])"}},
       "keychain store map is invalid: not a JSON object"},
      {{{"store", R"({"active":0,"chunks":[1,0]})"}, {"store.0.0", R"({"a":1})"}},
       "keychain store map is invalid: an entry's value is not a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    RecordingBackend backend;
    backend.entries = c.entries;
    EXPECT_EQ(store_get(backend, "a").error(), c.error);
    // Set and remove load the whole map before changing it, so they report the same error as get
    // and stop before any write. Starting from an empty map instead would destroy entries that
    // might still be recovered.
    EXPECT_EQ(store_set(backend, "a", "2").error(), c.error);
    EXPECT_EQ(store_remove(backend, "a").error(), c.error);
    EXPECT_EQ(backend.entries, c.entries);
  }
}

TEST(ChunkedStoreSecrecy, ErrorsNeverQuoteTheStoredSecrets) {
  RecordingBackend backend;
  // The map text lacks its closing quote and brace, so parsing fails inside the value, where a
  // parser's own message may repeat the text it was reading.
  backend.entries = {{"store", R"({"active":0,"chunks":[1,0]})"}, {"store.0.0", R"({"token":"s3cr3t-t0ken)"}};
  auto read = store_get(backend, "token");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().find("s3cr3t"), std::string::npos) << read.error();
  // Only the start is pinned, since the byte offset is not the point here.
  EXPECT_TRUE(read.error().starts_with("keychain store map is invalid: malformed JSON at byte "))
      << read.error();

  RecordingBackend empty;
  // The byte 0xff cannot occur in valid UTF-8. The entry has to be refused before the first
  // manifest write, which the empty back end below confirms.
  auto written = store_set(empty, "token", "s3cr3t\xff");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "keychain entry is not valid UTF-8");
  EXPECT_TRUE(empty.entries.empty());
}

// The commands, on the memory back end.
class KeychainCommands : public testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the environment setting and the service
  // name are still there for the clear. It keeps entries from carrying over into another test that
  // uses the same service.
  void TearDown() override { ASSERT_TRUE(keychain_clear(service).has_value()); }
  test::ScopedEnv memory{"OVERLAY_KEYCHAIN_MEMORY", "1"};
  const std::string service = "test.keychain.commands";
};

TEST_F(KeychainCommands, AnswerValuesAndNulls) {
  // A missing key is a successful null, not an error. The comparison holds only if the command
  // succeeded.
  EXPECT_EQ(keychain_get(service, "a"), nlohmann::json(nullptr));
  EXPECT_EQ(keychain_set(service, "a", "1"), nlohmann::json(nullptr));
  EXPECT_EQ(keychain_set(service, "b", "2"), nlohmann::json(nullptr));
  EXPECT_EQ(keychain_get(service, "a"), nlohmann::json("1"));
  EXPECT_EQ(keychain_remove(service, "a"), nlohmann::json(nullptr));
  // Removing a key that is already gone succeeds as well, so callers need not check first.
  EXPECT_EQ(keychain_remove(service, "a"), nlohmann::json(nullptr));
  EXPECT_EQ(keychain_get(service, "a"), nlohmann::json(nullptr));
  EXPECT_EQ(keychain_get(service, "b"), nlohmann::json("2"));
  // "b" still exists under the first service, so a null here shows that services do not share
  // entries.
  EXPECT_EQ(keychain_get("test.keychain.other", "b"), nlohmann::json(nullptr));
  EXPECT_EQ(keychain_clear(service), nlohmann::json(nullptr));
  EXPECT_EQ(keychain_get(service, "b"), nlohmann::json(nullptr));
}

// Each set loads the whole map, changes one entry and saves it all back. If two of these
// overlapped, the later save would drop the other's entry, so the 160 keys survive only if the
// commands take turns.
TEST_F(KeychainCommands, ConcurrentChangesAllLand) {
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 8; ++writer) {
    // The writer number is captured by value because the loop goes on changing it; the fixture is
    // reached by reference and outlives the threads, which are joined below.
    writers.emplace_back([&, writer] {
      for (int entry = 0; entry < 20; ++entry) {
        const std::string key = std::to_string(writer) + "." + std::to_string(entry);
        // A failed assertion here leaves the lambda and so ends this thread's writes, while the
        // other threads and the test body continue.
        ASSERT_TRUE(keychain_set(service, key, "v" + key).has_value());
      }
    });
  }
  // All threads must finish before the checks, and destroying a thread that is still joinable
  // would terminate the program.
  for (auto& writer : writers) writer.join();
  for (int writer = 0; writer < 8; ++writer) {
    for (int entry = 0; entry < 20; ++entry) {
      const std::string key = std::to_string(writer) + "." + std::to_string(entry);
      EXPECT_EQ(keychain_get(service, key), nlohmann::json("v" + key));
    }
  }
}

}  // namespace
}  // namespace brevant::keychain
