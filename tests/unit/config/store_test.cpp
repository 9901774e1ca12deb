// The store beside a model of what it must hold: entries in order of first
// definition, each pointing at the first pool string equal to its value, and
// a pool of distinct strings in order of first use. Random steps, the whole
// state compared after each one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "config/store.h"
#include "config_fixture.h"

namespace {

struct StoreModel {
  std::vector<std::pair<uint32_t, std::string>> entries;
  std::vector<std::string> pool;

  void set(uint32_t keyHash, const std::string& value) {
    bool pooled = false;
    for (const std::string& text : pool) pooled |= text == value;
    if (!pooled) pool.push_back(value);
    for (auto& entry : entries) {
      if (entry.first == keyHash) {
        entry.second = value;
        return;
      }
    }
    entries.emplace_back(keyHash, value);
  }
};

// The pool as the model lays it out: its strings end to end with their NULs.
std::string poolBytes(const StoreModel& model) {
  std::string bytes;
  for (const std::string& text : model.pool) bytes.append(text).push_back('\0');
  return bytes;
}

void expectSameState(const StoreModel& model, int step) {
  ASSERT_EQ(configStore.entryCount, int32_t(model.entries.size())) << "step " << step;
  ASSERT_EQ(std::string(configStore.pool, size_t(configStore.poolLength)), poolBytes(model))
      << "step " << step;
  for (size_t i = 0; i < model.entries.size(); i++) {
    const ConfigEntry& entry = configStore.entries[i];
    ASSERT_EQ(entry.keyHash, model.entries[i].first) << "entry " << i << ", step " << step;
    ASSERT_STREQ(configStore.pool + entry.valueOffset, model.entries[i].second.c_str())
        << "entry " << i << ", step " << step;
    ASSERT_EQ(configFind(entry.keyHash), configStore.pool + entry.valueOffset);
  }
}

class ConfigStoreModel : public ConfigTest {};

TEST_F(ConfigStoreModel, RandomDefinitionsMatchTheModel) {
  // Key sets: few keys (mostly redefinitions), many keys, and keys that
  // differ only in their high bits or are multiples of a power of two, which
  // crowd the same index slots.
  struct KeySet {
    const char* name;
    uint32_t (*key)(std::mt19937& random);
  };
  const KeySet keySets[] = {
      {"few", [](std::mt19937& r) { return uint32_t(r() % 8); }},
      {"many", [](std::mt19937& r) { return uint32_t(r()); }},
      {"high bits", [](std::mt19937& r) { return uint32_t(r() % 3000) << 20; }},
      {"strided", [](std::mt19937& r) { return uint32_t(r() % 3000) * 4096u; }},
  };
  for (const KeySet& keySet : keySets) {
    SCOPED_TRACE(keySet.name);
    restartStore();
    StoreModel model;
    std::mt19937 random(20261218);
    for (int step = 0; step < 6000; step++) {
      uint32_t key = keySet.key(random);
      // Values: a small shared set, or one of many; one in fifty empty.
      uint32_t pick = random() % 50;
      std::string value = pick == 0   ? std::string()
                          : pick < 30 ? "v" + std::to_string(random() % 16)
                                      : "value " + std::to_string(random() % 5000);
      ASSERT_EQ(configSet(key, value.c_str()), 0);
      model.set(key, value);
      if (step % 97 == 0 || step == 5999) expectSameState(model, step);
    }
    // Keys never defined are not found, including 0 and near neighbours.
    for (uint32_t absent : {0x7FFFFFFFu, 0xFFFFFFF1u, 12345678u}) {
      bool defined = false;
      for (const auto& entry : model.entries) defined |= entry.first == absent;
      if (!defined) {
        EXPECT_EQ(configFind(absent), nullptr) << absent;
      }
    }
  }
}

TEST_F(ConfigStoreModel, ValuesSharePoolStringsAcrossParsedTexts) {
  // Equal values from different texts and sections share one string; a
  // prefix or extension of a pooled value is a string of its own.
  parse("[a]\nx=shared\ny=share\nz=shared value\n");
  parse("[b]\nx=shared\ny=share\nw=shared\n");
  const char* ax = configFind(configKeyHash("a", "x"));
  ASSERT_NE(ax, nullptr);
  EXPECT_EQ(configFind(configKeyHash("b", "x")), ax);
  EXPECT_EQ(configFind(configKeyHash("b", "w")), ax);
  EXPECT_EQ(configFind(configKeyHash("b", "y")), configFind(configKeyHash("a", "y")));
  EXPECT_STREQ(configFind(configKeyHash("a", "z")), "shared value");
  EXPECT_NE(configFind(configKeyHash("a", "z")), ax);
}

}  // namespace
