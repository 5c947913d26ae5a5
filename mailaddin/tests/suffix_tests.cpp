// The identifier suffix's generator against answers of another implementation of the same generator.
#include <gtest/gtest.h>

#include <set>

#include "mailaddin/Suffix.h"

namespace {

struct KnownAnswer {
  uint32_t seed;
  uint32_t output;
  const char* text;
};

TEST(SuffixTest, FirstOutputsForFixedSeedWords) {
  const KnownAnswer answers[] = {
      {0x00000001u, 3796174982u, "-498792314"},
      {0x00000000u, 3796174982u, "-498792314"},  // the lowest bit is set first: 0 seeds as 1
      {0x12345678u, 3031011108u, "-1263956188"},
      {0x00001092u, 2471942784u, "-1823024512"},
      {0xFFFFFFFEu, 1779771923u, "1779771923"},
  };
  for (const auto& answer : answers) {
    EXPECT_EQ(mailaddin::FirstSuffixOutput(answer.seed), answer.output) << answer.seed;
    EXPECT_EQ(mailaddin::SuffixText(answer.seed), answer.text) << answer.seed;
  }
}

TEST(SuffixTest, SeedsOfOneThreadDiffer) {
  std::set<uint32_t> seeds;
  for (int i = 0; i < 16; ++i) seeds.insert(mailaddin::MakeSuffixSeed());
  EXPECT_GT(seeds.size(), 1u);
}

}  // namespace
