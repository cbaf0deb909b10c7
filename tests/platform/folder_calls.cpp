// The file calls of this test program, as folder_calls.h describes them.
#include "folder_calls_impl.h"
