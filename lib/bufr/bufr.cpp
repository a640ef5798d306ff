// BUFR section 3 and 4 codec.
#include "bufr/bufr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The value array being built and its room, in values.
varfl* building_array = nullptr;
int32_t building_capacity = 0;
constexpr int32_t VALUES_STEP = 100;

}  // namespace

int VAL_TO_ARRAY(varfl** values, varfl value, int32_t* count) {
    if (*values == nullptr) {
        auto* array = static_cast<varfl*>(std::calloc(VALUES_STEP, sizeof(varfl)));
        if (array == nullptr) return 0;
        *values = array;
        *count = 0;
        building_array = array;
        building_capacity = VALUES_STEP;
    } else if (*values != building_array || *count < 0 || *count > building_capacity) {
        std::fprintf(stderr, "VAL_TO_ARRAY: not the value array being built\n");
        return 0;
    }
    if (*count == building_capacity) {
        if (building_capacity >= BUFR_MAX_VALUES) {
            std::fprintf(stderr, "VAL_TO_ARRAY failed in file %s, line %d\n", "bufr.cpp", __LINE__);
            std::fprintf(stderr, "Too many values for one array of varfl\n");
            return 0;
        }
        int64_t grown = static_cast<int64_t>(building_capacity) * 2;
        if (grown > BUFR_MAX_VALUES) grown = BUFR_MAX_VALUES;
        auto* array = static_cast<varfl*>(std::realloc(*values, static_cast<size_t>(grown) * sizeof(varfl)));
        if (array == nullptr) return 0;
        std::memset(static_cast<void*>(array + building_capacity), 0,
                    static_cast<size_t>(grown - building_capacity) * sizeof(varfl));
        *values = array;
        building_array = array;
        building_capacity = static_cast<int32_t>(grown);
    }
    (*values)[(*count)++] = value;
    return 1;
}
