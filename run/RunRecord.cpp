/*
 * Formats seconds as an H:MM:SS time of day; ofDay wraps negatives, so -1 gives 23:59:59.
 */
#include "RunRecord.h"

#include <cstdio>

std::string formatRunClock(int64_t seconds)
{
    const int64_t ofDay = ((seconds % 86400) + 86400) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d:%02d", int(ofDay / 3600), int(ofDay / 60 % 60), int(ofDay % 60));
    return text;
}
