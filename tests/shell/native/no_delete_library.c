/* A library that does not say how its strings are freed. */
const char* echo(const char* argument) { return argument; }
