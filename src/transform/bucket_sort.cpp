#include "transform/bucket_sort.h"

#include <algorithm>
#include <cstddef>

#include "transform/deep_sort.h"
#include "transform/key_partition.h"
#include "transform/sort_state.h"

namespace zelk {
namespace {

// Partitioning stops once a group is known to agree on its first 150
// context bytes; DeepSort can then often copy the order of positions that
// are already sorted instead of comparing further.
constexpr int32_t kPartitionDepth = 150;
constexpr ptrdiff_t kInsertionSortLimit = 10;
constexpr int kInsertionWords = 38;
// The insertion sort's tie groups go on 150 bytes lower, not 152: the first
// word there overlaps the last word compared by two bytes.
constexpr int32_t kInsertionTieStep = 150;

// Orders entries a and c by the key words from b down to the 38th from the
// insertion sort's key base, `skipped` words above b having tied already:
// negative, zero (a tie over all of them) or positive as a's context is the
// smaller, equal or the greater.
int CompareWords(SortState& ss, const uint8_t* b, int32_t skipped, int32_t a, int32_t c) {
  int32_t words = kInsertionWords - skipped;
  auto equal = static_cast<int32_t>(EqualWordsDown(b + a, b + c, words));
  if (equal == words) {
    Spend(ss, kInsertionWords);
    return 0;
  }
  Spend(ss, skipped + equal + 1);
  return KeyWord(b + a - 4 * equal) < KeyWord(b + c - 4 * equal) ? -1 : 1;
}

// A range of slots and the key base its sort goes on from.
struct Part {
  int32_t* first;
  int32_t* last;
  const uint8_t* keyBase;
  ptrdiff_t Size() const { return last - first; }
};

// The part equal in the word above its key base: partitioned further, or,
// once it agrees on the first 150 context bytes, finished by DeepSort.
void SortEqualPart(SortState& ss, const Part& part) {
  if (ss.block - part.keyBase > kPartitionDepth)
    DeepSort(ss, part.first, part.last, part.keyBase);
  else if (part.Size() >= 2)
    WordQuickSort(ss, part.first, part.last, part.keyBase);
}

// Large ranges take the median of three medians of three, spread over the
// range: patterns such as tables of counting numbers fool a single median
// of three again and again, and every pass then splits off only a few
// entries.
constexpr ptrdiff_t kNintherLimit = 40;

struct PivotChoice {
  int32_t entry;
  // Judged by the keys of a few entries spread over the range.
  LargestPart largest;
};

PivotChoice ChoosePivot(const int32_t* first, ptrdiff_t count, const uint8_t* b) {
  int32_t samples[9];
  int sampled;
  int32_t m;
  if (count < kNintherLimit) {
    samples[0] = first[0];
    samples[1] = first[count / 2];
    samples[2] = first[count - 1];
    sampled = 3;
    m = MedianOfThree(samples[0], samples[1], samples[2], b);
  } else {
    ptrdiff_t step = count / 8;
    const int32_t* middle = first + count / 2;
    const int32_t* end = first + count - 1;
    for (int i = 0; i < 3; i++) {
      samples[i] = first[i * step];
      samples[3 + i] = middle[(i - 1) * step];
      samples[6 + i] = end[(i - 2) * step];
    }
    sampled = 9;
    m = MedianOfThree(MedianOfThree(samples[0], samples[1], samples[2], b),
                      MedianOfThree(samples[3], samples[4], samples[5], b),
                      MedianOfThree(samples[6], samples[7], samples[8], b), b);
  }
  uint32_t pivot = KeyWord(b + m);
  int below = 0;
  int above = 0;
  auto judge = [&](int32_t e) {
    uint32_t k = KeyWord(b + e);
    below += k < pivot;
    above += k > pivot;
  };
  for (int i = 0; i < sampled; i++) judge(samples[i]);
  // Of three entries two often tie and point at the wrong part; two more
  // are read only for judging.
  if (count < kNintherLimit) {
    judge(first[count / 4]);
    judge(first[count - count / 4]);
    sampled += 2;
  }
  int equal = sampled - below - above;
  LargestPart largest = equal >= below && equal >= above ? LargestPart::kEqual
                        : below >= above                 ? LargestPart::kBelow
                                                         : LargestPart::kAbove;
  return {m, largest};
}

}  // namespace

void WordQuickSort(SortState& ss, int32_t* first, int32_t* last, const uint8_t* keyBase) {
  NestingLevel level(ss);
  // Raised while the loop works on a part set apart from its siblings.
  SplitDepth split(ss, 0);
  const uint8_t* t = ss.block;
  const uint8_t* b = keyBase;
  for (;;) {
    ptrdiff_t count = last - first;
    if (count <= kInsertionSortLimit) {
      if (count >= 2) WordInsertionSort(ss, first, last, b);
      return;
    }
    Spend(ss, count);
    // Words that every entry shares need no partition; the group still
    // goes to DeepSort at the first key base past 150 context bytes, or one
    // word lower when the range starts deeper than that. The words shared
    // with any one entry are those shared by all, so no pivot is needed yet.
    int32_t wordsToDeepSort =
        std::max(1, static_cast<int32_t>(kPartitionDepth - (t - b)) / 4 + 1);
    if (int32_t shared = std::min(SharedKeyWords(first + 1, last, b, *first), wordsToDeepSort)) {
      b -= 4 * shared;
      if (t - b > kPartitionDepth) {
        DeepSort(ss, first, last, b);
        return;
      }
      continue;
    }
    PivotChoice pivot = ChoosePivot(first, count, b);
    int32_t* gt;
    int32_t* lt = SplitThreeWays(first, last, b, KeyWord(b + pivot.entry), &gt, pivot.largest);
    // The loop goes on with the largest of the three parts and the calls
    // take the others, each at most half the range: the calls nest at most
    // log2 n deep, whatever the pivots.
    Part parts[3] = {{first, lt, b}, {lt, gt, b - 4}, {gt, last, b}};
    int largest = 1;
    for (int i = 0; i < 3; i += 2)
      if (parts[i].Size() > parts[largest].Size()) largest = i;
    {
      // The outer parts differ from the others in the word at b.
      SplitDepth outer(ss, static_cast<int32_t>(t - b));
      for (int i = 0; i < 3; i += 2)
        if (i != largest && parts[i].Size() >= 2)
          WordQuickSort(ss, parts[i].first, parts[i].last, b);
    }
    if (largest != 1) SortEqualPart(ss, parts[1]);
    first = parts[largest].first;
    last = parts[largest].last;
    b = parts[largest].keyBase;
    if (largest != 1) {
      if (t - b > ss.splitDepth) ss.splitDepth = static_cast<int32_t>(t - b);
    } else if (t - b > kPartitionDepth) {
      DeepSort(ss, first, last, b);
      return;
    }
  }
}

void WordInsertionSort(SortState& ss, int32_t* first, int32_t* last, const uint8_t* keyBase) {
  ptrdiff_t count = last - first;
  // Each entry's first two key words, read once: most comparisons end there.
  uint64_t keys[kInsertionSortLimit];
  for (ptrdiff_t k = 0; k < count; k++) keys[k] = TwoKeyWords(keyBase + first[k]);
  auto compare = [&](ptrdiff_t r, uint64_t ka, int32_t a) {
    uint64_t kr = keys[r];
    if (kr != ka) {
      Spend(ss, (kr ^ ka) >> 32 != 0 ? 1 : 2);
      return kr < ka ? -1 : 1;
    }
    return CompareWords(ss, keyBase - 8, 2, first[r], a);
  };
  bool tied = false;
  // A marked (complemented) entry tied with the entry right after it; the
  // last entry of the ordered prefix is never marked, so each insertion
  // compares against unmarked entries only and moves tie groups whole.
  for (ptrdiff_t cur = 1; cur < count; cur++) {
    int32_t a = first[cur];
    uint64_t ka = keys[cur];
    ptrdiff_t r = cur - 1;
    for (;;) {
      int order = compare(r, ka, a);
      if (order < 0) break;
      if (order == 0) {
        first[r] = ~first[r];
        tied = true;
        break;
      }
      first[r + 1] = first[r];
      keys[r + 1] = keys[r];
      r--;
      while (r >= 0 && first[r] < 0) {
        first[r + 1] = first[r];
        keys[r + 1] = keys[r];
        r--;
      }
      if (r < 0) break;
    }
    first[r + 1] = a;
    keys[r + 1] = ka;
  }
  if (!tied) return;
  // The tie groups differ from the other entries within the 38 words.
  SplitDepth split(ss, static_cast<int32_t>(ss.block - keyBase) + 4 * (kInsertionWords - 1));
  const uint8_t* b = keyBase - kInsertionTieStep;
  // A tie group is a run of marked entries and the unmarked one after it.
  // Each is unmarked only just before its own DeepSort call.
  for (ptrdiff_t g = 0; g < count;) {
    ptrdiff_t e = g;
    for (; first[e] < 0; e++) first[e] = ~first[e];
    e++;
    if (e - g >= 2) DeepSort(ss, first + g, first + e, b);
    g = e;
  }
}

int32_t MedianOfThree(int32_t x, int32_t y, int32_t z, const uint8_t* keyBase) {
  uint32_t kx = KeyWord(keyBase + x);
  uint32_t ky = KeyWord(keyBase + y);
  uint32_t kz = KeyWord(keyBase + z);
  if (kx > ky) {
    if (kx < kz) return x;
    if (ky > kz) return y;
    return z;
  }
  if (ky < kz) return y;
  if (kx > kz) return x;
  return z;
}

}  // namespace zelk
