/*
 * Turns a product into one GRIB edition 1 message. check_grib_product checks the header and fills
 * grib_params: level, time range, TABLE2 entry, grid type, section 2 length and reference time.
 * check_grib_image_size checks that the size word covers the image. write_grib_message needs those
 * params and reads the pixels after the header. Sections 0-3 and 5 are built whole in memory.
 * Section 4 is written as its head, and then its values are packed straight to the output through
 * write_to. Every block is freed on each return through give_back.
 */
#include "grib_message.h"

#include <cerrno>

#include "base/status_codes.h"
#include "product/data_type_names.h"
#include "product/data_types.h"
#include "product/product_input.h"
#include "product/product_records.h"
#include "product/product_type_codes.h"
#include "product/product_types.h"
#include "product/projection.h"
#include "product/value_coding.h"

namespace {

// The TABLE2 kind of a data type, or -1.
int grib_kind_of(int data_type) {
    // Several data types share one kind, so a single TABLE2 line covers them. For example, DT_DBZ,
    // DT_DBZC, DT_DBZ2 and DT_DBZC2 all map to GRIB_DBZ.
    switch (data_type) {
        case DT_DBZ: case DT_DBZC: case DT_DBZ2: case DT_DBZC2: return GRIB_DBZ;
        case DT_V: case DT_V2: case DT_VC: case DT_VC2: return GRIB_VELOCITY;
        case DT_W: case DT_W2: return GRIB_WIDTH;
        case DT_ZDR: case DT_ZDR2: return GRIB_ZDR;
        case DT_R: return GRIB_RAINRATE;
        case DT_HEIGHT: return GRIB_HEIGHT;
        case DT_RAIN: return GRIB_RAINACC;
        default: return -1;
    }
}

// Logs the fixed text and returns the status that every refusal in this file uses.
status_code refuse(const grib_conf& conf, const char* text) {
    grib_conf_log(&conf, text);
    return ST_GENERAL_FAILURE;
}

// Level and time range by product type; false for a type that is not exported.
bool levels_of(const product_header& header, grib_params* p) {
    const product_configuration& c = header.config;
    // Cleared first, so a type that sets only the level type leaves P2, N and the level value at
    // 0.
    p->time_range = 0;
    p->p2 = 0;
    p->n = 0;
    p->level_value = 0;
    switch (c.product_type) {
        case PT_CAPPI:
            p->level_type = 103;  // metres above sea level
            // Rounds to the nearest hundred: a height of 1549 gives (1549+50)/100 = 15, and 1550
            // gives 16.
            p->level_value = (c.specific.cappi.height + 50) / 100;
            return true;
        case PT_TOPS:
            p->level_type = 200;
            return true;
        case PT_RAIN1:
        case PT_RAINN:
            p->level_type = 1;
            p->time_range = 4;  // accumulation from reference + P1 to reference + P2
            // P2 is 1 for PT_RAIN1, otherwise the span in hours. For example, a span of 6 gives P2
            // = 6, which later moves the reference time 6 hours back.
            p->p2 = c.product_type == PT_RAIN1 ? 1 : c.specific.rain.span_hours;
            p->n = header.end.time_range_word;
            return true;
        case PT_USER:
        case PT_SRI:
            p->level_type = 1;
            return true;
        case PT_VIL: {
            // Bottom and top in hectometres, one octet each.
            const int32_t bottom = (c.specific.vil.bottom_height + 5000) / 10000;
            // For example, bottom 25000 gives (25000+5000)/10000 = 3 and top 123000 gives 12. The
            // level value is then 3<<8 | 12 = 780, and only the low 8 bits of each are kept.
            const int32_t top = (c.specific.vil.top_height + 5000) / 10000;
            p->level_type = 104;
            p->level_value = (bottom & 0xFF) << 8 | (top & 0xFF);
            return true;
        }
        default:
            // NDOP products hold 12 bytes a pixel, which this message cannot carry.
            return false;
    }
}

}  // namespace

status_code check_grib_product(const product_header& header, const grib_conf& conf, grib_params* params) {
    *params = grib_params{};
    const product_configuration& c = header.config;
    if (header.header.id != PRODUCT_HEADER_ID) return refuse(conf, "File header contains invalid ID.\n");
    if (!levels_of(header, params)) {
        grib_log(&conf, "Product type %s (%d) not supported.\n", product_type_abbrev(c.product_type),
                 c.product_type);
        return ST_GENERAL_FAILURE;
    }
    const int kind = grib_kind_of(c.data_type);
    // A parameter of 0 means no TABLE2 line named this kind, so the data type is refused just as
    // an unmapped one is.
    if (kind < 0 || conf.entries[kind].parameter == 0) {
        grib_log(&conf, "Data type %s is not supported.\n", data_type_name(c.data_type));
        return ST_GENERAL_FAILURE;
    }
    params->entry = conf.entries[kind];
    switch (c.projection_type) {
        // make_gds uses gds_length to size its block and writes it into the block's first three
        // octets.
        case PROJ_MERCATOR: params->grid_type = 1; params->gds_length = 42; break;
        case PROJ_POLSTEREO: params->grid_type = 5; params->gds_length = 32; break;
        case PROJ_PERSPECTIVE: params->grid_type = 90; params->gds_length = 44; break;
        case PROJ_EDC: params->grid_type = 0; params->gds_length = 32; break;
        default:
            grib_log(&conf, "Projection type %s (%d) not supported.\n", projection_description(c.projection_type),
                     c.projection_type);
            return ST_GENERAL_FAILURE;
    }
    // Only one layer can go out; a size_z of 0 or 1 passes.
    if (c.size_z >= 2) return refuse(conf, "3D products not supported\n");

    // The data time ends the interval; an accumulation's reference time is
    // its start, P2 hours earlier.
    params->reference = recorded_time_to_utc(c.data_time, header.end.record_zone);
    // For example, a data time of 12:00 with P2 = 6 gives a reference time of 06:00. For PT_RAIN1
    // the shift is one hour.
    if (params->time_range == 4) ymds_add_seconds(-params->p2 * 3600, &params->reference);
    return STATUS_OK;
}

status_code check_grib_image_size(const product_header& header, const grib_conf& conf) {
    const product_configuration& c = header.config;
    long long needed = 0;
    switch (check_first_layer(static_cast<std::size_t>(header.header.size), c.size_x, c.size_y,
                              data_type_bits(c.data_type) / 8, &needed)) {
        case 0: return STATUS_OK;
        case 1: grib_log(&conf, "Bad image size %d x %d\n", c.size_x, c.size_y); break;
        default:
            grib_log(&conf, "Product size %d is below the %lld bytes of its %d x %d image\n", header.header.size,
                     needed, c.size_x, c.size_y);
            break;
    }
    return ST_GENERAL_FAILURE;
}

namespace {

// The sink of section 4's values: standard output.
bool write_to(const uint8_t* bytes, std::size_t size, void* context) {
    // Returns true only when every byte went out. A short write makes pack_bds_values stop and
    // return false.
    return std::fwrite(bytes, 1, size, static_cast<FILE*>(context)) == size;
}

}  // namespace

status_code write_grib_message(const uint8_t* product, const grib_params& params, const grib_conf& conf,
                               FILE* output) {
    // The header starts the product; plan_bms_bds reads the pixels that follow it.
    const auto& header = *reinterpret_cast<const product_header*>(product);
    // Section 4 goes out as its head, then its values packed in pieces.
    grib_block sections[6] = {};  // indicator, PDS, GDS, BMS, BDS head, end
    grib_block& is = sections[0];
    grib_block& pds = sections[1];
    grib_block& gds = sections[2];
    grib_block& bms = sections[3];
    grib_block& end = sections[5];
    grib_image image{};
    grib_bds_plan bds{};
    // Every return goes through this lambda. It frees all six blocks, including the section 4 head
    // copied into slot 4, and passes the status through.
    auto give_back = [&sections](status_code st) {
        for (grib_block& block : sections) free_grib_block(&block);
        return st;
    };

    status_code st = make_gds(header, params, &gds);
    if (!status_ok(st)) {
        report_status(st);
        return give_back(st);
    }
    st = plan_bms_bds(product, params, conf, &image, &bms, &bds);
    if (!status_ok(st)) {
        // ST_GENERAL_FAILURE comes from plan_bds after it has logged its own message, so it is not
        // reported a second time.
        if (st != ST_GENERAL_FAILURE) report_status(st);
        return give_back(st);
    }
    // In slot 4 the head is written before the values are packed. Only bds.length, not the head's
    // size, counts toward the total.
    sections[4] = bds.head;
    // Section 1 flags a bit map only when make_bms kept one, which happens only when some pixel is
    // missing.
    st = make_pds(params, conf, bms.size != 0, &pds);
    uint64_t total = 0;
    if (status_ok(st)) st = make_is(pds, gds, bms, bds.length, &is, &end, &total);
    if (!status_ok(st)) {
        report_status(st);
        return give_back(st);
    }
    // Edition 1 stores the length in 24 bits. The log names GRIB_MESSAGE_LIMIT - 1 as the largest
    // length allowed.
    if (total >= GRIB_MESSAGE_LIMIT) {
        grib_log(&conf, "GRIB message of %llu bytes is too long, edition 1 allows at most %llu\n",
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(GRIB_MESSAGE_LIMIT - 1));
        return give_back(ST_GENERAL_FAILURE);
    }
    for (int s = 0; s < 6; ++s) {
        const grib_block& block = sections[s];
        if (block.size == 0) continue;  // no bit map
        if (conf.verbose) {
            // Slot 4 holds only the head, so the planned full length of section 4 is logged
            // instead.
            const uint64_t size = s == 4 ? bds.length : block.size;
            grib_log(&conf, "Section %d, size:%d.\n", s, static_cast<int>(size));
        }
        bool written = std::fwrite(block.bytes, 1, block.size, output) == block.size;
        // Section 4's values follow its head, taken straight from the image and padded with zero
        // octets up to bds.length.
        if (written && s == 4) written = pack_bds_values(image, bds, write_to, output);
        if (!written) {
            grib_log(&conf, "Errno %d in fwrite\n", errno);
            return give_back(ST_GENERAL_FAILURE);
        }
    }
    // A full disk or a closed pipe may show only when the buffer goes out.
    if (std::fflush(output) != 0 || std::ferror(output)) {
        grib_log(&conf, "Errno %d in fwrite\n", errno);
        return give_back(ST_GENERAL_FAILURE);
    }
    // Success also frees every block; the output stream is left open.
    return give_back(STATUS_OK);
}
