#include "hdfsatimport_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_cleanup.h"
#include "base/files.h"
#include "base/mapfile.h"
#include "base/status.h"
#include "base/status_codes.h"
#include "base/tempdir.h"
#include "base/ymds.h"
#include "hdfsat_dump.h"
#include "product/angles.h"
#include "product/product_records.h"
#include "product/projection.h"
#include "product/user_image.h"

namespace {

// Which of the three dump files a step writes.
enum dump_file { DUMP_VDATA = 0, DUMP_SDS_HEADER = 1, DUMP_IMAGE = 2, DUMP_FILE_COUNT = 3 };

const char* const dump_name_formats[DUMP_FILE_COUNT] = {
    "%shdf_to_nimb_vd%d.dat",
    "%shdf_to_nimb_sds%d.dat",
    "%shdf_to_nimb_sds%d.img",
};

// What the readers fill, and what their messages name.
struct dump_values {
    const char* input;
    ymds_time* acquisition;
    hdfsatimport_conf* conf;
};

// Reads one dump into the values; false when it holds no valid value.
using dump_reader = bool (*)(FILE* dump, const dump_values& values);

struct dump_step {
    const char* command;     // the tool's command: dumpvd or dumpsds
    const char* item;        // the vdata or SDS name after "-n"
    const char* options[2];  // what is dumped, before the input path
    dump_file file;
    dump_reader read;        // null: the dump is the image itself
    const char* what;        // the value named in the refusal
};

// The projection is the one value a file may lack: the product is then AED,
// as for a name none of the known ones matches.
bool read_projection(FILE* dump, const dump_values& v) {
    char name[HDF_PROJECTION_NAME_LIMIT + 1];
    uint8_t projection = PROJ_AED;
    if (!read_projection_dump(dump, &projection, name)) {
        hdfsatimport_log(v.conf, "WARNING: No projection name in <%s>; AED used\n", v.input);
    }
    v.conf->projection = projection;
    return true;
}

bool read_time(FILE* dump, const dump_values& v) { return read_time_dump(dump, v.acquisition); }

bool read_degrees_into(FILE* dump, double limit, int32_t* angle) {
    double degrees = 0.0;
    if (!read_degrees_dump(dump, limit, &degrees)) return false;
    *angle = static_cast<int32_t>(deg_to_bin4(degrees));
    return true;
}

bool read_latitude(FILE* dump, const dump_values& v) { return read_degrees_into(dump, 90.0, &v.conf->centre_lat); }
bool read_longitude(FILE* dump, const dump_values& v) {
    return read_degrees_into(dump, 180.0, &v.conf->centre_lon);
}
bool read_resolution(FILE* dump, const dump_values& v) {
    return read_resolution_dump(dump, &v.conf->x_resolution, &v.conf->y_resolution);
}
bool read_dimensions(FILE* dump, const dump_values& v) {
    return read_dimensions_dump(dump, &v.conf->rows, &v.conf->columns);
}

const dump_step dump_steps[] = {
    {"dumpvd", "proj4", {"-d", nullptr}, DUMP_VDATA, read_projection, "proj4"},
    {"dumpvd", "acquisition time", {"-d", nullptr}, DUMP_VDATA, read_time, "acquisition time"},
    {"dumpvd", "product center latitude", {"-d", nullptr}, DUMP_VDATA, read_latitude, "product center latitude"},
    {"dumpvd", "product center longitude", {"-d", nullptr}, DUMP_VDATA, read_longitude, "product center longitude"},
    {"dumpvd", "resolution", {"-d", nullptr}, DUMP_VDATA, read_resolution, "resolution"},
    {"dumpsds", "IMAGE", {"-h", nullptr}, DUMP_SDS_HEADER, read_dimensions, "IMAGE dimensions"},
    {"dumpsds", "IMAGE", {"-d", "-b"}, DUMP_IMAGE, nullptr, "IMAGE data"},
};

// The tool's command line: the path, then one entry per argument.
inline constexpr int DUMP_ARGS_MAX = 8;
// Room for the command line in "Error executing": every argument is bounded.
inline constexpr int COMMAND_TEXT_SIZE = PATH_MAX + 400;

char tool_path[PATH_MAX];
char dump_paths[DUMP_FILE_COUNT][PATH_MAX];
// The image dump kept for the writer; empty until the image was dumped.
char image_dump_path[PATH_MAX];

// The tool's argument vector for a step; the input comes last.
int step_arguments(const dump_step& step, const char* input, char* argv[DUMP_ARGS_MAX]) {
    int count = 0;
    argv[count++] = tool_path;
    argv[count++] = const_cast<char*>(step.command);
    argv[count++] = const_cast<char*>("-n");
    argv[count++] = const_cast<char*>(step.item);
    for (const char* option : step.options) {
        if (option != nullptr) argv[count++] = const_cast<char*>(option);
    }
    argv[count++] = const_cast<char*>(input);
    argv[count] = nullptr;
    return count;
}

void report_failed_run(char* const argv[]) {
    char command[COMMAND_TEXT_SIZE];
    std::size_t length = 0;
    command[0] = '\0';
    for (int i = 0; argv[i] != nullptr; ++i) {
        const int n = std::snprintf(command + length, sizeof command - length, "%s%s", i > 0 ? " " : "", argv[i]);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof command - length) break;
        length += static_cast<std::size_t>(n);
    }
    std::fprintf(stderr, "Error executing <%s>\n", command);
}

// Makes the dump file: new, never through a link, readable back by us.
int create_dump(const char* path) {
    const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) std::fprintf(stderr, "Error opening  <%s>\n", path);
    return fd;
}

// The dump tool while it runs: its pid from the spawn until it is reaped,
// else 0, for the exit clean-up that ends it.
volatile sig_atomic_t running_tool = 0;

// Ends a dump tool still running when the program ends (a signal, or any
// exit while the tool runs): left alone it would run on, and with a FIFO or
// a stalled file system as its input wait for ever.  SIGKILL rather than SIGTERM: the
// tool keeps every signal this program found ignored (a parent that ignores
// SIGTERM), so SIGTERM could leave it running, and its dump is worth nothing
// once no one reads it.  The record stays: the tool, not yet reaped, keeps
// its pid, and a clean-up that runs again signals the same process.
// Async-signal-safe.
void stop_dump_tool() {
    const pid_t tool = running_tool;
    if (tool > 0) kill(tool, SIGKILL);
}

struct spawn_request {
    const char* program;
    char* const* argv;
    const posix_spawn_file_actions_t* actions;
    const posix_spawnattr_t* attributes;
    pid_t child;
    int error;
};

// posix_spawn and the tool's record, with the terminating signals held: a
// signal finds either no tool or one its clean-up ends.
void spawn_and_record(void* context) {
    auto* request = static_cast<spawn_request*>(context);
    request->error =
        posix_spawn(&request->child, request->program, request->actions, request->attributes, request->argv, environ);
    if (request->error == 0) running_tool = request->child;
}

struct reap_request {
    pid_t child;
    int wait_status;
    int error;
};

// Reaps the tool that has ended and clears its record, with the terminating
// signals held: a clean-up never signals its pid once another process may
// have it.
void reap_and_forget(void* context) {
    auto* request = static_cast<reap_request*>(context);
    while (waitpid(request->child, &request->wait_status, 0) < 0) {
        if (errno != EINTR) {
            request->error = errno;
            break;
        }
    }
    running_tool = 0;
}

// Starts program with argv, its standard output the write end of ends, as
// one step with the tool's record; the program's signal mask before that
// step is the tool's.  0 or the errno of the failure.
int spawn_recorded(const char* program, char* const argv[], const int ends[2], pid_t* child) {
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0) return error;
    posix_spawnattr_t attributes;
    error = posix_spawnattr_init(&attributes);
    if (error == 0) {
        error = posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        // Without it the tool would start with the terminating signals
        // blocked, as they are while it is spawned.
        if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &mask);
        if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        if (error == 0) {
            spawn_request request{program, argv, &actions, &attributes, -1, 0};
            without_terminating_signals(spawn_and_record, &request);
            error = request.error;
            *child = request.child;
        }
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Runs program with its standard output through a pipe that this process
// copies into fd, and waits for it to end.  A write into the dump that fails
// (a full NIMB_TEMP, a file size limit) is seen here, its errno in
// *write_error (0 while none failed), where the tool writing the file itself
// could only leave it short; the tool's further output is then read and
// dropped, so that it ends as it would.  While it runs, an exit clean-up
// ends it (stop_dump_tool).  Results as spawn_to_file's.
status_code spawn_through_pipe(const char* program, char* const argv[], int fd, int* exit_status, int* write_error) {
    *exit_status = -1;
    *write_error = 0;
    // Registered after the private directory's clean-up, so it runs first:
    // the tool ends before its dumps go.
    register_exit_cleanup(stop_dump_tool);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return status_from_errno_text(errno, 1, program);
    pid_t child = -1;
    const int error = spawn_recorded(program, argv, ends, &child);
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        return status_from_errno_text(error, 1, program);
    }
    uint8_t block[65536];
    for (;;) {
        const ssize_t n = read(ends[0], block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (*write_error == 0 && !write_whole(fd, block, static_cast<std::size_t>(n))) *write_error = errno;
    }
    close(ends[0]);
    // Waited for without reaping: until the reap, the tool's pid stays its
    // own, and a signal meanwhile still ends the tool and nothing else.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) {
            running_tool = 0;  // no longer a child of ours to signal
            return status_from_errno_text(errno, 1, program);
        }
    }
    reap_request reaped{child, 0, 0};
    without_terminating_signals(reap_and_forget, &reaped);
    if (reaped.error != 0) return status_from_errno_text(reaped.error, 1, program);
    if (WIFEXITED(reaped.wait_status)) *exit_status = WEXITSTATUS(reaped.wait_status);
    return STATUS_OK;
}

// Runs the tool with its standard output copied into fd; false when it could
// not start or did not end with status 0 (reported), or when the dump could
// not be written (*write_error set, for the caller to report).
bool run_tool(const dump_step& step, const char* input, int fd, int* write_error) {
    char* argv[DUMP_ARGS_MAX];
    step_arguments(step, input, argv);
    int exit_status = -1;
    const status_code ran = spawn_through_pipe(tool_path, argv, fd, &exit_status, write_error);
    if (ran == STATUS_OK && exit_status == 0 && *write_error == 0) return true;
    if (*write_error == 0) report_failed_run(argv);
    return false;
}

bool make_dump_paths(const char* dir) {
    const int pid = static_cast<int>(getpid());
    for (int i = 0; i < DUMP_FILE_COUNT; ++i) {
        const int n = std::snprintf(dump_paths[i], sizeof dump_paths[i], dump_name_formats[i], dir, pid);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof dump_paths[i]) return false;
    }
    return true;
}

// The image dump must hold exactly the rows the header dump announced.
bool image_dump_complete(int fd, const hdfsatimport_conf& conf) {
    struct stat st {};
    return fstat(fd, &st) == 0 && static_cast<int64_t>(st.st_size) == static_cast<int64_t>(conf.rows) * conf.columns;
}

// Runs one step and reads its dump.  Returns true when the step may be
// followed by the next.
bool run_dump_step(const dump_step& step, const char* input, const dump_values& values) {
    const char* path = dump_paths[step.file];
    const int fd = create_dump(path);
    if (fd < 0) return false;
    int write_error = 0;
    if (!run_tool(step, input, fd, &write_error)) {
        close(fd);
        unlink(path);
        if (write_error != 0) {
            // The step's own line, then the cause: the dump and its failed write.
            hdfsatimport_log(values.conf, "ERROR: No valid %s in <%s>\n", step.what, values.input);
            report_status(status_from_errno_text(write_error, 1, path));
            return false;
        }
        // Only the projection may be missing; without any other value the
        // product would carry a made-up time or place.
        return step.read == read_projection;
    }
    if (step.read == nullptr) {
        const bool complete = image_dump_complete(fd, *values.conf);
        close(fd);
        std::memcpy(image_dump_path, path, sizeof image_dump_path);
        if (!complete) hdfsatimport_log(values.conf, "ERROR: No valid %s in <%s>\n", step.what, values.input);
        return complete;
    }
    FILE* dump = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "r") : nullptr;
    if (dump == nullptr) {
        std::fprintf(stderr, "Error opening  <%s>\n", path);
        close(fd);
        unlink(path);
        return false;
    }
    const bool valid = step.read(dump, values);
    std::fclose(dump);
    unlink(path);
    if (!valid) hdfsatimport_log(values.conf, "ERROR: No valid %s in <%s>\n", step.what, values.input);
    return valid;
}

user_image_place place_of(const hdfsatimport_conf& conf) {
    user_image_place place{};
    place.projection = conf.projection;
    place.centre_lat = conf.ref_lat;
    place.centre_lon = conf.ref_lon;
    place.radar_lat = conf.radar_lat;
    place.radar_lon = conf.radar_lon;
    place.x_half_km = conf.columns * 0.5 * conf.x_resolution;
    place.y_half_km = 0.5 * conf.rows * conf.y_resolution;
    if (conf.projection == PROJ_MERCATOR) {
        const double scale = std::cos(bin4_to_rad(conf.ref_lat));
        place.x_half_km *= scale;
        place.y_half_km *= scale;
    } else if (conf.projection == PROJ_PERSPECTIVE) {
        place.x_half_km *= conf.perspective_correction;
        place.y_half_km *= conf.perspective_correction;
    }
    return place;
}

struct image_output {
    const product_header* header;
    const uint8_t* pixels;  // the mapped image dump, rows in dump order
    std::size_t count;
};

// The header, then the rows as dumped; 255 becomes 254 on a copy, so the
// mapped dump is never written to.
status_code write_product(int fd, void* context) {
    const auto& out = *static_cast<const image_output*>(context);
    if (!write_whole(fd, out.header, sizeof *out.header)) return status_from_errno(errno);
    uint8_t block[65536];
    for (std::size_t done = 0; done < out.count;) {
        const std::size_t n = std::min(sizeof block, out.count - done);
        std::memcpy(block, out.pixels + done, n);
        std::replace(block, block + n, uint8_t{255}, uint8_t{254});
        if (!write_whole(fd, block, n)) return status_from_errno(errno);
        done += n;
    }
    return STATUS_OK;
}

}  // namespace

void remove_image_dump() {
    image_dump_path[0] = '\0';
    remove_private_temp_dir();
}

bool dump_hdf_attributes(const program_options& options, ymds_time* acquisition, hdfsatimport_conf* conf) {
    const char* root = std::getenv("NIMB_ROOT");
    if (root == nullptr) {
        report_status_args(ST_ENV_NOT_SET, 1, "NIMB_ROOT");
        return false;
    }
    const int n = std::snprintf(tool_path, sizeof tool_path, "%s/config_template/extras/hdp", root);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof tool_path) {
        report_status(attach_status_text(ST_ENAMETOOLONG, 1, "NIMB_ROOT"));
        return false;
    }
    if (nimb_temp_dir() == nullptr) {
        report_status_args(ST_ENV_NOT_SET, 1, "NIMB_TEMP");
        return false;
    }
    // Fixed dump names in a shared directory could be planted or swapped by
    // another user: they live in a directory of this run alone.
    const char* dir = nullptr;
    const status_code made = make_private_temp_dir("hdfsatimport", &dir);
    if (made != STATUS_OK) {
        report_status(made);
        return false;
    }
    register_exit_cleanup(remove_image_dump);
    if (!make_dump_paths(dir)) {
        report_status(attach_status_text(ST_ENAMETOOLONG, 1, "NIMB_TEMP"));
        return false;
    }

    // A relative path beginning with "-" would be taken for an option.
    char input[sizeof options.input_path + 2];
    std::snprintf(input, sizeof input, "%s%s", options.input_path[0] == '-' ? "./" : "", options.input_path);

    const dump_values values{options.input_path, acquisition, conf};
    for (const dump_step& step : dump_steps) {
        if (!run_dump_step(step, input, values)) return false;
    }
    return true;
}

void hdf_image_geometry(hdfsatimport_conf* conf) {
    conf->ref_lat = conf->centre_lat;
    conf->ref_lon = conf->centre_lon;
    conf->radar_x = 0;
    conf->radar_y = 0;
    user_image_grid grid{};
    const status_code status = solve_user_image_grid(place_of(*conf), conf->columns, conf->rows, 0, &grid);
    conf->x_cell_cm = grid.x_cell_cm;
    conf->y_cell_cm = grid.y_cell_cm;
    conf->radar_x = grid.radar_x;
    conf->radar_y = grid.radar_y;
    if (status != STATUS_OK) report_status(status);
}

int write_image_product(const program_options& options, const ymds_time& acquisition, hdfsatimport_conf* conf) {
    void* address = nullptr;
    int32_t size = 0;
    int32_t map_fd = -1;
    const int64_t expected = static_cast<int64_t>(conf->rows) * conf->columns;
    // Mapped, not read: the image can be large, and the dump lies in this
    // run's own directory, so no one can shorten it under the mapping.
    imap_use_mmap(1);
    if (const status_code opened = imap_open(image_dump_path, 0, &address, &size, &map_fd); opened != STATUS_OK) {
        report_status(opened);  // what failed: no memory, no descriptor, ...
        hdfsatimport_log(conf, "ERROR: Can't map file to a buffer \n");
        return 1;
    }
    // The rows are never read past the mapped dump.
    if (size != expected) {
        imapclose(address, size, map_fd);
        hdfsatimport_log(conf, "ERROR: Can't map file to a buffer \n");
        return 1;
    }
    hdf_image_geometry(conf);

    char name[USER_PRODUCT_NAME_SIZE];
    user_product_name(options.input_file, name);
    ymds_time_full now{};
    ymds_now_full(&now, 1);
    int16_t zone = 0;
    acquisition_to_stored(&acquisition, &now.time, &zone);
    user_image_grid grid{};
    grid.width = conf->columns;
    grid.height = conf->rows;
    grid.x_cell_cm = conf->x_cell_cm;
    grid.y_cell_cm = conf->y_cell_cm;
    grid.radar_x = conf->radar_x;
    grid.radar_y = conf->radar_y;
    product_header header;
    init_user_image_header(&header, &now, conf->site_name, name, place_of(*conf), grid);
    // The stored time is local (EET or EEST): its zone goes with it, so the
    // true acquisition time can be had back.
    header.end.record_zone = zone;

    int result = 0;
    replacing_file file;
    if (replacing_file_open(options.output_path, REPLACE_KEEP_TARGET_MODE, &file) != STATUS_OK) {
        hdfsatimport_log(conf, "ERROR: Can't open output file\n");
        result = 1;
    } else {
        image_output output{&header, static_cast<const uint8_t*>(address), static_cast<std::size_t>(size)};
        const status_code written = replacing_file_finish(&file, write_product(file.fd, &output));
        if (written != STATUS_OK) {
            hdfsatimport_log(conf, "ERROR: Can't write output file\n");
            report_status(written);  // why: a full disk, a file-size limit
            result = 1;
        }
    }
    imapclose(address, size, map_fd);
    if (result == 0 && conf->verbose != 0) hdfsatimport_log(conf, "Wrote %d bytes, \n", header.header.size);
    return result;
}

int hdfsatimport_run(const program_options& options, hdfsatimport_conf* conf) {
    if (conf->verbose != 0) hdfsatimport_log(conf, "Verbose Logging On.\n");
    if (options.input_path[0] == '\0') {
        hdfsatimport_log(conf, "ERROR: missing -ip command line option\n");
        return 1;
    }
    if (options.output_path[0] == '\0') {
        hdfsatimport_log(conf, "ERROR: missing -op command line option\n");
        return 1;
    }
    ymds_time acquisition{};
    if (!dump_hdf_attributes(options, &acquisition, conf)) return 1;
    return write_image_product(options, acquisition, conf);
}
