// Raw products are not converted yet: the program refuses them with a clear
// line instead of leaving a file without scans.
#include "raw_volume.h"

#include "base/logline.h"
#include "base/status_codes.h"
#include "h5export_conf.h"

status_code export_raw_volume(const uint8_t* /*product*/, std::size_t /*product_size*/,
                              odim_descriptor* /*descriptor*/, const h5export_conf* conf, const char* /*path*/) {
    log_line_timestamped(conf != nullptr ? &conf->log : nullptr,
                         "Error: Raw products (radar volumes) are not supported yet\n");
    return ST_GENERAL_FAILURE;
}
