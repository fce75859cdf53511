// Takes arbitrary bytes apart as an MDB reply, the way every command routine
// does: the result word, the first value, a number, and the bytes of a read.
// A read never gives more bytes than the reply has values.
#include <cstdint>
#include <string>

#include "javabridge/mdb_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string reply(reinterpret_cast<const char*>(data), size);
  const std::string original = reply;
  bool ok = javabridge::ParseReply(reply);
  // Only a reply that begins with "true " (in any case) is a success.
  if (ok && (original.size() < 5 || (original[0] | 0x20) != 't' || original[4] != ' ')) __builtin_trap();
  if (reply.size() > original.size()) __builtin_trap();
  std::string values = reply;
  std::string rest = reply;
  std::string word = javabridge::TakeFirstWord(rest);
  (void)javabridge::ReplyNumber(word);
  std::string bytes = javabridge::ReplyBytes(values);
  size_t words = 0;
  bool inWord = false;
  for (char c : values) {
    if (c != ' ' && !inWord) ++words;
    inWord = c != ' ';
  }
  if (bytes.size() > words) __builtin_trap();
  return 0;
}
