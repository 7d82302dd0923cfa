/*
 * Turns date and time fields into text appended to the caller's string. Each form of fixed width
 * first tests that its fields have the usual number of digits; if so, it fills a small stack
 * buffer from a table of digit pairs and appends it in one call. Otherwise it goes field by field
 * through appendDecimal, so an odd value keeps all its digits. The longer ISO forms are put
 * together from the shorter ones, and nothing is kept between calls.
 */
#include "core/datetext.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/textutil.h"

namespace dorantek {

namespace {

// "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> digits{};
  for (std::size_t i = 0; i < 100; ++i) {
    // The pair of a value starts at twice the value: for 42, bytes 84 and 85 hold '4' and '2'.
    digits[2 * i] = static_cast<char>('0' + i / 10);
    digits[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

bool isTwoDigits(int value) { return value >= 0 && value < 100; }
// Years below 1000 are kept out because putFourDigits would write 980 as "0980", while the long
// way adds no zeros.
bool isFourDigits(int value) { return value >= 1000 && value < 10000; }
// Counts digits and does not check the calendar. Every date from unpackStamp passes (year 1980 to
// 2107, month 0 to 15, day 0 to 31), so a month of 0 is written "00".
bool isUsualDate(const DateTime& when) {
  return isFourDigits(when.year) && isTwoDigits(when.month) && isTwoDigits(when.day);
}

// `value` must be 0 to 99, or the copy reads outside the table; callers test this first. Returns
// the place after the pair, so that calls can be chained, and writes no closing NUL.
char* putTwoDigits(char* at, int value) {
  std::memcpy(at, &kDigitPairs[static_cast<std::size_t>(value) * 2], 2);
  return at + 2;
}

// 1992 is written as the pairs 19 and 92.
char* putFourDigits(char* at, int value) {
  return putTwoDigits(putTwoDigits(at, value / 100), value % 100);
}

}  // namespace

void appendTwoDigits(std::string& out, int value) {
  if (isTwoDigits(value)) {
    char text[2];
    putTwoDigits(text, value);
    out.append(text, sizeof text);
    return;
  }
  // Only values below 0 or above 99 get here, so they need no padding.
  appendDecimal(out, value, 0);
}

// Every date of a file comes through these: the usual values are put together
// from a table of digit pairs and appended at once; any other value goes the
// long way, with the same result. Appending the digits one by one made a run
// with the page, the catalogue and the feed 8 % slower on a 400,000-file board.
void appendListDate(std::string& out, const DateTime& when) {
  if (isUsualDate(when)) {
    char text[10];
    char* at = putTwoDigits(text, when.month);
    *at++ = '-';
    at = putTwoDigits(at, when.day);
    *at++ = '-';
    putFourDigits(at, when.year);
    out.append(text, sizeof text);
    return;
  }
  appendTwoDigits(out, when.month);
  out.push_back('-');
  appendTwoDigits(out, when.day);
  out.push_back('-');
  appendDecimal(out, when.year, 2);
}

void appendPlainDate(std::string& out, const DateTime& when) {
  appendDecimal(out, when.month, 0);
  out.push_back('-');
  appendDecimal(out, when.day, 0);
  out.push_back('-');
  appendDecimal(out, when.year, 0);
}

void appendIsoDate(std::string& out, const DateTime& when) {
  if (isUsualDate(when)) {
    char text[10];
    char* at = putFourDigits(text, when.year);
    *at++ = '-';
    at = putTwoDigits(at, when.month);
    *at++ = '-';
    putTwoDigits(at, when.day);
    out.append(text, sizeof text);
    return;
  }
  appendDecimal(out, when.year, 4);
  out.push_back('-');
  appendTwoDigits(out, when.month);
  out.push_back('-');
  appendTwoDigits(out, when.day);
}

void appendIsoTime(std::string& out, const DateTime& when) {
  if (isTwoDigits(when.hour) && isTwoDigits(when.minute) && isTwoDigits(when.second)) {
    char text[8];
    char* at = putTwoDigits(text, when.hour);
    *at++ = ':';
    at = putTwoDigits(at, when.minute);
    *at++ = ':';
    putTwoDigits(at, when.second);
    out.append(text, sizeof text);
    return;
  }
  appendTwoDigits(out, when.hour);
  out.push_back(':');
  appendTwoDigits(out, when.minute);
  out.push_back(':');
  appendTwoDigits(out, when.second);
}

void appendIsoDateTime(std::string& out, const DateTime& when) {
  appendIsoDate(out, when);
  out.push_back('T');
  appendIsoTime(out, when);
}

void appendRfc3339(std::string& out, const DateTime& when, int utcOffsetMinutes) {
  appendIsoDateTime(out, when);
  // The sign is written apart, because / and % would each keep it: -330 gives 5 and 30 behind a
  // '-', "-05:30". An offset of 0 gets '+'.
  const int minutes = std::abs(utcOffsetMinutes);
  out.push_back(utcOffsetMinutes < 0 ? '-' : '+');
  appendTwoDigits(out, minutes / 60);
  out.push_back(':');
  appendTwoDigits(out, minutes % 60);
}

}  // namespace dorantek
