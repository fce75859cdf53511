// Small text helpers shared by every layer (8-bit texts, ASCII case rules).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
bool StartsWithText(std::string_view s, std::string_view prefix);  // case-insensitive
std::string Trim(std::string_view s);
// Decimal (or "$"/"0x" hexadecimal) integer; raises EConvertError with
// "'<text>' is not a valid integer value" when the text is not a number.
int32_t StrToInt(std::string_view s);
bool TryStrToInt(std::string_view s, int32_t& value);
// Adds a trailing "\" when the text does not end in one.
std::string IncludeTrailingBackslash(std::string_view path);
// The folder part of a path, up to and including the last "\" (or ":").
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileName(std::string_view path);
// The file name with its extension (from the last "." of the name part)
// changed to `ext`; added when it has none.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// 8 upper-case hexadecimal digits (two's complement for negative values).
std::string Hex8(uint32_t value);
// The value of one hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);
