// The methods of the engine object that Lua code calls (engine:method(v)).
// Each takes at most one value and never raises a Lua error: a bad argument
// sets the engine object's error message and the method returns nothing.
#pragma once

struct luaL_Reg;

// The methods this build offers, ended by an entry with a null name.
const luaL_Reg* getLuaEngineMethods();
