// progcut's console texts as a user's console receives them from a file or
// a pipe: the Shift_JIS bytes, written out here once for every test that
// compares them, word by word, and not taken from the program's own
// constants.

#ifndef TESTS_EXPECTED_TEXTS_H_
#define TESTS_EXPECTED_TEXTS_H_

#include <string>

namespace d88test {

// The words the texts share, in Shift_JIS.
namespace sjis {
inline const std::string kFile = "\x83\x74\x83\x40\x83\x43\x83\x8B";      // "ファイル"
inline const std::string kWo = "\x82\xF0";                                // "を"
inline const std::string kNi = "\x82\xC9";                                // "に"
inline const std::string kDeki = "\x82\xC5\x82\xAB";                      // "でき"
inline const std::string kKakikome = "\x8F\x91\x82\xAB\x8D\x9E\x82\xDF";  // "書き込め"
inline const std::string kMasen = "\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";     // "ません.\n"
}  // namespace sjis

// "ファイルをオープンできません.\n"
inline const std::string kCannotOpen =
    sjis::kFile + sjis::kWo + "\x83\x49\x81\x5B\x83\x76\x83\x93" + sjis::kDeki + sjis::kMasen;
// "ファイルを読み込めません.\n"
inline const std::string kCannotRead = sjis::kFile + sjis::kWo + "\x93\xC7\x82\xDD\x8D\x9E\x82\xDF" + sjis::kMasen;
// "PROG ファイルを切り出しました.\n"
inline const std::string kExtracted =
    "PROG " + sjis::kFile + sjis::kWo + "\x90\xD8\x82\xE8\x8F\x6F\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x2E\x0A";
// "PROG ファイルを作成できません.\n"
inline const std::string kCannotCreate =
    "PROG " + sjis::kFile + sjis::kWo + "\x8D\xEC\x90\xAC" + sjis::kDeki + sjis::kMasen;
// "PROG ファイルに書き込めません.\n"
inline const std::string kCannotWrite = "PROG " + sjis::kFile + sjis::kNi + sjis::kKakikome + sjis::kMasen;

// "切り出すデータがありません.\n"
inline const std::string kNothingToCut =
    "\x90\xD8\x82\xE8\x8F\x6F\x82\xB7\x83\x66\x81\x5B\x83\x5E\x82\xAA\x82\xA0\x82\xE8" + sjis::kMasen;

// "入力ファイルには書き込めません.\n"
inline const std::string kCannotWriteInput =
    "\x93\xFC\x97\xCD" + sjis::kFile + sjis::kNi + "\x82\xCD" + sjis::kKakikome + sjis::kMasen;

}  // namespace d88test

#endif  // TESTS_EXPECTED_TEXTS_H_
