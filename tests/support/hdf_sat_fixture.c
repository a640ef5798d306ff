/* Writes an HDF4 satellite-image file for the hdfsatimport tests with the
 * HDF library itself (the SD and Vdata interfaces):
 *
 *   hdf_sat_fixture OUTPUT [proj=TEXT] [time=TEXT] [lat=DEG] [lon=DEG]
 *                   [res=X,Y] size=ROWSxCOLUMNS [pixels=FILE]
 *
 * Each text item becomes a vdata of that name ("proj4", "acquisition time")
 * with one char8 field of order 1 and one character per record; lat, lon
 * and res become float64 vdatas ("product center latitude", "product center
 * longitude", "resolution": x then y, one value per record).  An item not
 * given is left out of the file.  The SDS "IMAGE" is uint8 with dimensions
 * named y (rows) and x (columns); its bytes come from FILE (rows x columns
 * bytes, row after row) or else are (row x columns + column) mod 256. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mfhdf.h"

static int fail(const char* what) {
    fprintf(stderr, "hdf_sat_fixture: %s\n", what);
    return 1;
}

static int write_vdata(int32 file, const char* name, int32 type, const void* records, int32 count) {
    int32 vdata = VSattach(file, -1, "w");
    if (vdata == FAIL) return -1;
    int ok = VSsetname(vdata, name) != FAIL && VSfdefine(vdata, "value", type, 1) != FAIL &&
             VSsetfields(vdata, "value") != FAIL &&
             VSwrite(vdata, (const uint8*)records, count, FULL_INTERLACE) == count;
    VSdetach(vdata);
    return ok ? 0 : -1;
}

static const char* value_of(int argc, char** argv, const char* key) {
    size_t length = strlen(key);
    const char* found = NULL;
    for (int i = 2; i < argc; ++i) {
        if (strncmp(argv[i], key, length) == 0 && argv[i][length] == '=') found = argv[i] + length + 1;
    }
    return found;
}

static int write_image(const char* path, int32 rows, int32 columns, const char* pixel_file) {
    size_t count = (size_t)rows * (size_t)columns;
    uint8* pixels = malloc(count);
    if (pixels == NULL) return fail("out of memory");
    if (pixel_file != NULL) {
        FILE* in = fopen(pixel_file, "rb");
        size_t got = in != NULL ? fread(pixels, 1, count, in) : 0;
        if (in != NULL) fclose(in);
        if (got != count) {
            free(pixels);
            return fail("pixel file shorter than rows x columns");
        }
    } else {
        for (size_t i = 0; i < count; ++i) pixels[i] = (uint8)(i % 256);
    }
    int32 sd = SDstart(path, DFACC_CREATE);
    if (sd == FAIL) {
        free(pixels);
        return fail("SDstart");
    }
    int32 dims[2] = {rows, columns};
    int32 start[2] = {0, 0};
    int32 sds = SDcreate(sd, "IMAGE", DFNT_UINT8, 2, dims);
    int ok = sds != FAIL && SDsetdimname(SDgetdimid(sds, 0), "y") != FAIL &&
             SDsetdimname(SDgetdimid(sds, 1), "x") != FAIL && SDwritedata(sds, start, NULL, dims, pixels) != FAIL;
    if (sds != FAIL) SDendaccess(sds);
    SDend(sd);
    free(pixels);
    return ok ? 0 : fail("IMAGE");
}

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: hdf_sat_fixture OUTPUT key=value...");
    const char* path = argv[1];
    const char* size = value_of(argc, argv, "size");
    int rows = 0, columns = 0;
    if (size == NULL || sscanf(size, "%dx%d", &rows, &columns) != 2 || rows < 1 || columns < 1)
        return fail("size=ROWSxCOLUMNS needed");
    if (write_image(path, rows, columns, value_of(argc, argv, "pixels")) != 0) return 1;

    int32 file = Hopen(path, DFACC_WRITE, 0);
    if (file == FAIL || Vstart(file) == FAIL) return fail("Hopen");
    int status = 0;
    const char* texts[][2] = {{"proj", "proj4"}, {"time", "acquisition time"}};
    for (int i = 0; i < 2; ++i) {
        const char* text = value_of(argc, argv, texts[i][0]);
        if (text != NULL && write_vdata(file, texts[i][1], DFNT_CHAR8, text, (int32)strlen(text)) != 0) status = 1;
    }
    const char* reals[][2] = {{"lat", "product center latitude"}, {"lon", "product center longitude"}};
    for (int i = 0; i < 2; ++i) {
        const char* text = value_of(argc, argv, reals[i][0]);
        float64 value = text != NULL ? strtod(text, NULL) : 0.0;
        if (text != NULL && write_vdata(file, reals[i][1], DFNT_FLOAT64, &value, 1) != 0) status = 1;
    }
    const char* res = value_of(argc, argv, "res");
    float64 resolution[2] = {0.0, 0.0};
    if (res != NULL && (sscanf(res, "%lf,%lf", &resolution[0], &resolution[1]) != 2 ||
                        write_vdata(file, "resolution", DFNT_FLOAT64, resolution, 2) != 0))
        status = 1;
    Vend(file);
    Hclose(file);
    return status != 0 ? fail("vdata") : 0;
}
