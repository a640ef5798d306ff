/*
 * Serves one function-local static table over the structure list and count from schema_rows.h.
 */
#include "setup/schema_rows.h"

const setup_schema_table* setup_builtin_schema() {
    static const setup_schema_table table{SETUP_COLOR_FAMILY, SETUP_COLOR_FAMILY_COUNT};
    return &table;
}
