/* A library that records being loaded: its constructor creates the file named by
   CALV_LOADED_MARKER. The ssh peer tests give it where the client would load a PKCS#11
   library; the client looks for the name of that interface's entry point before loading, so
   the entry point is here too, and refuses every call. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void calv_loaded(void) {
  const char* marker = getenv("CALV_LOADED_MARKER");
  if (marker) {
    FILE* f = fopen(marker, "w");
    if (f) fclose(f);
  }
}

/* CKR_GENERAL_ERROR */
unsigned long C_GetFunctionList(void** list) {
  (void)list;
  return 5UL;
}
