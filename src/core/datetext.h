// Dates and times as text, in every form the program writes them. Fields that
// fall outside their usual range (a month of 13 from a damaged stamp) are written
// as their decimal value, never cut or refused.
#pragma once

#include <string>

#include "core/dosstamp.h"

namespace dorantek {

// `value` in at least two digits: "07", "42"; "123" as it is.
void appendTwoDigits(std::string& out, int value);

// "MM-DD-YYYY", as the lists date their files.
void appendListDate(std::string& out, const DateTime& when);

// "M-D-YYYY" without leading zeros, as the lists' frames date the run.
void appendPlainDate(std::string& out, const DateTime& when);

// ISO 8601: "YYYY-MM-DD", "hh:mm:ss", and both as "YYYY-MM-DDThh:mm:ss".
void appendIsoDate(std::string& out, const DateTime& when);
void appendIsoTime(std::string& out, const DateTime& when);
void appendIsoDateTime(std::string& out, const DateTime& when);

// An RFC 3339 time stamp: the local time `when` and its distance ahead of UTC,
// "YYYY-MM-DDThh:mm:ss+hh:mm" ("-hh:mm" west of Greenwich).
void appendRfc3339(std::string& out, const DateTime& when, int utcOffsetMinutes);

}  // namespace dorantek
