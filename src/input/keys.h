// The key-code space: names, display names and the translation of SDL key
// symbols. Pure tables, shared by the keyboard device and the event pump.
#pragma once

#include <stdint.h>

constexpr int32_t KEY_CODE_LAST = 210;       // codes 0 to 210 have a state byte
constexpr int32_t KEY_ABSTRACT_FIRST = 200;  // 200 to 210 stand for mapped keys
constexpr int32_t KEY_ABSTRACT_COUNT = 11;

// The code of a key name ("Space", "F01", "a"), exact case except for single
// letters; 0 when the name is no key.
int32_t keyFromName(const char* name);

// The key of an SDL 1.2 key symbol, 0 when the symbol gives no key event.
int32_t keyFromSdl(int32_t symbol);

// What a key is called on screen: "###" for codes without a name (and for
// abstract codes, whose display name is that of their first mapped key).
const char* keyDisplayName(int32_t code);

// The configuration name of an abstract key ("AbsGameA" for 200), null for
// any other code, and the key it stands for when configuration names none.
const char* abstractKeyName(int32_t code);
int32_t abstractKeyDefault(int32_t code);
