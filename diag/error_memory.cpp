#include "diag/error_memory.h"

error_record error_records[ERROR_RECORDS];

// Filled in with the fault memory.
void error_memory_pass(os_handle, char *) {}
void clear_error_memory() {}
