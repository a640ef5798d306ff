// HDF dump texts: hdfsatimport's dump readers on a whole dump in memory.
// The input's first byte chooses the reader (projection, acquisition time,
// latitude, longitude, resolution, image dimensions, and the acquisition
// time moved to its stored form); the rest is the dump.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "hdfsat_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::FILE* dump = fuzz::memory_stream(data + 1, size - 1);
    if (dump == nullptr) std::abort();
    switch (data[0] % 7) {
        case 0: {
            uint8_t projection = 0;
            char name[HDF_PROJECTION_NAME_LIMIT + 1];
            read_projection_dump(dump, &projection, name);
            if (std::strlen(name) > HDF_PROJECTION_NAME_LIMIT) std::abort();
            break;
        }
        case 1: {
            ymds_time acquisition{};
            read_time_dump(dump, &acquisition);
            break;
        }
        case 2: {
            double degrees = 0;
            if (read_degrees_dump(dump, 90.0, &degrees) && !(degrees >= -90.0 && degrees <= 90.0)) std::abort();
            break;
        }
        case 3: {
            double degrees = 0;
            if (read_degrees_dump(dump, 180.0, &degrees) && !(degrees >= -180.0 && degrees <= 180.0)) std::abort();
            break;
        }
        case 4: {
            double x = 0, y = 0;
            if (read_resolution_dump(dump, &x, &y) && !(x > 0 && y > 0)) std::abort();
            break;
        }
        case 5: {
            int32_t rows = 0, columns = 0;
            if (read_dimensions_dump(dump, &rows, &columns) && (rows < 1 || columns < 1)) std::abort();
            break;
        }
        default: {
            ymds_time acquisition{};
            if (read_time_dump(dump, &acquisition)) {
                ymds_time stored{};
                int16_t zone = 0;
                acquisition_to_stored(&acquisition, &stored, &zone);
            }
            break;
        }
    }
    std::fclose(dump);
    return 0;
}
