// Pieces of archives put together byte by byte, the coded streams of known
// blocks and the framing of an entry, and the lines unpacking prints for them.
#ifndef ZELK_TESTS_END_TO_END_HAND_MADE_H
#define ZELK_TESTS_END_TO_END_HAND_MADE_H

#include <string>

namespace zelk::test {

// Symbols 65 66 65 67 67 65 with primary index 2: the transform output of
// "AABCCA", whose contexts sort as positions 0, 1, 5, 2, 3, 4.
inline const std::string kAabccaStream("\x60\xd8\x75\x8b\xfe\x12\x7e\x8d\x70\x97\x17\xa4\x00", 13);
inline const std::string kAabcca = "AABCCA";
inline const std::string kEmptyStream(4, '\0');
// Symbols 97 97 97 with primary index 0: the walk from row 0 comes back to
// the primary row at once, so no block of three bytes has this output.
inline const std::string kImpossibleStream("\x30\xd8\x91\x6c\x98\xd5\xee\x00\x00\x00", 10);

// A stored entry: flag byte, name, zero byte, coded stream.
inline std::string Entry(const std::string& name, const std::string& stream, char flag = '\0') {
  return flag + name + '\0' + stream;
}

// The masked progress line of a stored file restored or tested, as "d" and
// "t" print it: the restored name, one 'H' per block, the time.
inline std::string Restoring(const std::string& name, const std::string& progress) {
  return "\n>_" + name + ": " + progress + "\t#ms";
}

}  // namespace zelk::test

#endif
