// The file calls of this test program, as folder_calls.h describes them.
// open(2) and openat(2) are this program's own (callbackcalls.cpp), which
// hand every open on here; where a sanitizer owns those calls and
// callbackcalls.cpp leaves them alone, they are defined here.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define MELVORA_FOLDER_CALLS_KEEP_OPEN
#endif
#include "folder_calls_impl.h"
