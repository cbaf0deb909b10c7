// The file calls of this test program, as folder_calls.h describes them
// (open(2) is this program's own: callbackcalls.cpp).
#define MELVORA_FOLDER_CALLS_KEEP_OPEN
#include "folder_calls_impl.h"
