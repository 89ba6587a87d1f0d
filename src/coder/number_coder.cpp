#include "coder/number_coder.h"

#include "coder/damage.h"
#include "coder/range_coder.h"

namespace zelk {
namespace {

enum Shift { kContextProb, kSymbolProb, kContextFreq, kSymbolFreq };
constexpr int kSmallNumbers = 8;  // numbers below 8 are frequency symbols

inline uint8_t BitLength(uint32_t v) {
  return v == 0 ? 0 : static_cast<uint8_t>(32 - __builtin_clz(v));
}

inline void RaiseLower(Probability& p, int shift) {
  p = static_cast<Probability>(p + ((kProbOne - p) >> shift));
}
inline void RaiseUpper(Probability& p, int shift) {
  p = static_cast<Probability>(p - (p >> shift));
}

inline Probability MixedPrefix(const NumberModel& m, int k) {
  return static_cast<Probability>((m.contextProbabilities[k] + m.symbolProbabilities[k]) >> 1);
}

inline void AdaptPrefix(NumberModel& m, int k, bool stop) {
  if (stop) {
    RaiseLower(m.contextProbabilities[k], m.shifts[kContextProb]);
    RaiseLower(m.symbolProbabilities[k], m.shifts[kSymbolProb]);
  } else {
    RaiseUpper(m.contextProbabilities[k], m.shifts[kContextProb]);
    RaiseUpper(m.symbolProbabilities[k], m.shifts[kSymbolProb]);
  }
}

inline void CodeLower(Probability p) { CodeInterval(0, p); }
inline void CodeUpper(Probability p) { CodeInterval(p, kProbOne - p); }

inline uint32_t CodeOffset() { return rangeCoder.code - rangeCoder.low; }

inline uint16_t Count(const NumberModel& m, int s) {
  return static_cast<uint16_t>(m.contextTable->f[s] + m.symbolTable->f[s]);
}

inline uint16_t Cumulative(const NumberModel& m, int s) {
  uint16_t cum = 0;
  for (int c = 1; c < s; c++) cum = static_cast<uint16_t>(cum + Count(m, c));
  return cum;
}

void CodeFreqSymbol(NumberModel& m, uint16_t cum, int s) {
  CodeInterval(cum, Count(m, s));
  UpdateFreq(*m.contextTable, s, m.shifts[kContextFreq]);
  UpdateFreq(*m.symbolTable, s, m.shifts[kSymbolFreq]);
}

}  // namespace

void FillProbabilities(Probability* start, int n) {
  for (int i = 0; i < n * kPrefixPlaces; i++) start[i] = kProbHalf;
}

void InitFreqTables(FreqTable* start, int n) {
  for (int i = 0; i < n; i++) {
    start[i].f[0] = kSmallNumbers;
    for (int s = 1; s <= kSmallNumbers; s++) start[i].f[s] = 1;
  }
}

void SetNumberShifts(NumberModel& model, uint8_t contextProb, uint8_t symbolProb,
                     uint8_t contextFreq, uint8_t symbolFreq) {
  model.shifts[kContextProb] = contextProb;
  model.shifts[kSymbolProb] = symbolProb;
  model.shifts[kContextFreq] = contextFreq;
  model.shifts[kSymbolFreq] = symbolFreq;
  FillProbabilities(&model.bitRows[0][0], kBitRows);
}

// Halving rounds up, so no count reaches 0 and the total stays below 4096.
void UpdateFreq(FreqTable& table, int s, int shift) {
  uint16_t inc = static_cast<uint16_t>((table.f[0] >> shift) + 3);
  table.f[s] = static_cast<uint16_t>(table.f[s] + inc);
  table.f[0] = static_cast<uint16_t>(table.f[0] + inc);
  if (table.f[0] >= kProbOne) {
    table.f[0] = 0;
    for (int c = 1; c <= kSmallNumbers; c++) {
      table.f[c] = static_cast<uint16_t>((table.f[c] + 1) >> 1);
      table.f[0] = static_cast<uint16_t>(table.f[0] + table.f[c]);
    }
  }
}

uint8_t EncodeNumber(NumberModel& m, uint32_t v) {
  uint8_t length = BitLength(v);
  int stopPlace = length > 3 ? length - 3 : 0;
  for (int k = 0; k <= stopPlace; k++) {
    rangeCoder.range >>= kProbBits;
    Probability p = MixedPrefix(m, k);
    bool stop = k == stopPlace;
    if (stop)
      CodeLower(p);
    else
      CodeUpper(p);
    AdaptPrefix(m, k, stop);
  }
  if (length <= 3) {
    rangeCoder.range /= Count(m, 0);
    int s = static_cast<int>(v) + 1;
    CodeFreqSymbol(m, Cumulative(m, s), s);
    return length;
  }
  Probability* row = m.bitRows[length - 3];
  for (int j = 0; j < length - 1; j++) {
    rangeCoder.range >>= kProbBits;
    if ((v >> j) & 1) {
      CodeUpper(row[j]);
      RaiseUpper(row[j], kBitRowShift);
    } else {
      CodeLower(row[j]);
      RaiseLower(row[j], kBitRowShift);
    }
  }
  return length;
}

uint8_t DecodeNumber(NumberModel& m, uint32_t& v) {
  int length = 3;
  int k = 0;
  Probability p;
  for (;;) {
    rangeCoder.range >>= kProbBits;
    p = MixedPrefix(m, k);
    if (CodeOffset() < rangeCoder.range * p) break;
    // A valid stream stops by bit length 29; a longer prefix would index
    // past the bit rows.
    if (length == kMaxBitLength) ThrowDamaged();
    CodeUpper(p);
    AdaptPrefix(m, k, false);
    k++;
    length++;
  }
  CodeLower(p);
  AdaptPrefix(m, k, true);
  if (length == 3) {
    uint16_t total = Count(m, 0);
    rangeCoder.range /= total;
    uint32_t target = CodeOffset() / rangeCoder.range;
    if (target >= total) ThrowDamaged();
    int s = 1;
    uint16_t cum = 0;
    while (cum + Count(m, s) <= target) cum = static_cast<uint16_t>(cum + Count(m, s++));
    CodeFreqSymbol(m, cum, s);
    v = static_cast<uint32_t>(s - 1);
    return BitLength(v);
  }
  Probability* row = m.bitRows[length - 3];
  v = 0;
  for (int j = 0; j < length - 1; j++) {
    rangeCoder.range >>= kProbBits;
    if (CodeOffset() < rangeCoder.range * row[j]) {
      CodeLower(row[j]);
      RaiseLower(row[j], kBitRowShift);
    } else {
      v |= 1u << j;
      CodeUpper(row[j]);
      RaiseUpper(row[j], kBitRowShift);
    }
  }
  v |= 1u << (length - 1);
  return static_cast<uint8_t>(length);
}

}  // namespace zelk
