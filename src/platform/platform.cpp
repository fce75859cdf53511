#include "platform.h"

namespace {
IPlatform* g_platform = nullptr;
}

IPlatform& Platform() { return g_platform ? *g_platform : NativePlatform(); }

IPlatform* SetPlatform(IPlatform* platform) {
  IPlatform* previous = g_platform ? g_platform : &NativePlatform();
  g_platform = platform;
  return previous;
}
