// "pluto": turns a graph of Lua data into a byte string and back.
//
//   pluto.persist(permanents, value) -> string
//   pluto.unpersist(permanents, string) -> value
//
// The stream has no header; it is the encoding of one value. Integers are
// 32-bit little-endian, numbers 8-byte IEEE doubles. A value is
//   int first: 0 a reference, 1 written here for the first time
//   int ref:   with first 0, 0 is nil and any other number names a value
//              written earlier; with first 1, the number this value gets
//              (numbers count from 1 in the order values are first met,
//              and equal values share one number)
//   int type + body, only with first 1:
//     1 boolean:   int 0 or 1
//     3 number:    8-byte double
//     4 string:    int length, the bytes
//     5 table:     int special; 1: a value, the function that rebuilds the
//                  table; 0: the metatable as a value (nil when none), then
//                  key/value pairs, ended by a nil key
//     101 permanent: a value, the object's name in the permanents table
//
// The stream carries data and named objects only. Lua functions, C
// functions, coroutines and userdata cannot be written unless the
// permanents table names them (object -> name for persist, name -> object
// for unpersist): reading code from a stream that comes from a save file or
// a server would hand untrusted bytecode to Lua's VM, which trusts it.
// Streams of the other kinds (2, 6 to 10) are refused when read.
//
// A table's metatable may carry "__persist": true or nil writes the table
// literally, false refuses it, and a function is called with the table and
// must return a (named) function that unpersist calls to rebuild it.
#pragma once

struct lua_State;

// Registers the global table "pluto" with "persist" and "unpersist";
// returns 1 (the table). A lua_CFunction.
int openPersistence(lua_State* L);

// Nesting of tables, names and rebuilding functions that both directions
// accept; one level deeper fails with a Lua error. Neither direction
// recurses in C, so the depth costs heap memory only (some 60 bytes a
// level): a Lua list of this many nodes is written and read back on any
// thread, and a damaged stream cannot make the reader go deeper.
constexpr int kPersistMaxDepth = 100000;
