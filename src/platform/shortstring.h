// Short strings: a length byte (0-255) followed by that many 8-bit characters,
// no terminator. Texts the host passes and every error buffer use them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The host's text (a pointer to its short string); empty for a null pointer.
std::string ReadShortString(const void* shortString);

// Stores the text, cut to 255 characters, as a short string; nothing is
// written through a null pointer.
void WriteShortString(void* buffer, std::string_view text);

// Writes the text into an error buffer of the given maximum length: only the
// low 8 bits of the maximum count, the text is cut to 255 characters and then
// to the maximum; nothing beyond the length byte and those characters changes.
// A null buffer is not written.
void ReportText(std::string_view text, void* errorBuffer, uint32_t maxLength);
