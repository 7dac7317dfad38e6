/* A game's native library as [callnative] calls it: the function returns a
   string it allocated, and "Delete" frees it. */
#include <stdlib.h>
#include <string.h>

const char* echo(const char* argument) {
  char* out = malloc(strlen(argument) + 6);
  strcpy(out, "echo:");
  strcat(out, argument);
  return out;
}

const char* nothing(const char* argument) {
  (void)argument;
  return NULL;
}

void Delete(const char* text) { free((void*)text); }
