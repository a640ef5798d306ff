#include "rainbow_import.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_cleanup.h"
#include "base/files.h"
#include "base/mapfile.h"
#include "base/status_codes.h"
#include "base/tempdir.h"
#include "base/text.h"
#include "base/ymds.h"
#include "product/angles.h"
#include "product/data_type_names.h"
#include "product/data_types.h"
#include "product/prf.h"
#include "product/product_records.h"
#include "product/product_type_codes.h"
#include "product/product_types.h"
#include "product/raw_file.h"
#include "rainbow_log.h"

namespace {

// round(x) of the volume converters: floor(x + 0.5), also for negative x.
int32_t round_half_up(double x) { return static_cast<int32_t>(std::floor(x + 0.5)); }

constexpr int LAST_DATA_TYPE = 53;

state_writer current_state_writer = nullptr;

// The lock file, the state file and its name.
void place_path(char* out, std::size_t size, const rainbow_place& place, const char* suffix) {
    if (std::snprintf(out, size, "%s%s", place.prefix, suffix) < 0) out[0] = '\0';
}

// The state directory a run made goes again when the run puts nothing in it
// (a refused first file, a failed run, a signal before the run put its
// result in place).  The paths are kept here for the exit clean-up, which
// may run inside the signal handler; it is armed only while this run holds
// the lock, so it never pulls the directory from under another run (one
// that waits on the removed lock file finds it gone and starts again).
char made_place_dir[RAINBOW_PATH_SIZE];
char made_place_lock[RAINBOW_PATH_SIZE + 16];
volatile sig_atomic_t place_made = 0;

void remove_made_place() {
    if (place_made == 0) return;
    place_made = 0;
    unlink(made_place_lock);
    rmdir(made_place_dir);
}

// From here on the state directory holds this run's result: it stays.
void keep_place() { place_made = 0; }

// The directory path without its trailing "/", so that a link there is seen
// as one.
void bare_directory(char* out, std::size_t size, const rainbow_place& place) {
    std::snprintf(out, size, "%s", place.directory);
    const std::size_t length = std::strlen(out);
    if (length > 1 && out[length - 1] == '/') out[length - 1] = '\0';
}

struct lock_attempt {
    const rainbow_place* place;
    int fd;     // the lock file when this attempt made the directory and locked it
    int error;  // of mkdir, other than EEXIST
};

// Makes the directory when it is missing, and when it made it, takes the
// lock at once and arms the clean-up: one step that no terminating signal
// splits, so a signal finds either no directory or one its clean-up removes.
void make_place(void* context) {
    auto* attempt = static_cast<lock_attempt*>(context);
    const rainbow_place& place = *attempt->place;
    if (mkdir(place.directory, 0700) != 0) {
        if (errno != EEXIST) attempt->error = errno;
        return;
    }
    char lock[RAINBOW_PATH_SIZE + 16];
    place_path(lock, sizeof lock, place, ".lock");
    const int fd = open(lock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;  // tried again the ordinary way, which reports
    // Another run may have come in between: then the directory is shared
    // and not this run's to remove.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    bare_directory(made_place_dir, sizeof made_place_dir, place);
    std::memcpy(made_place_lock, lock, sizeof made_place_lock);
    place_made = 1;
    attempt->fd = fd;
}

// Whether the state directory is a real directory of the effective user
// with no group or other access; false with errno ENOENT when it is gone.
bool PrivatePlace(const rainbow_place& place) {
    char bare[RAINBOW_PATH_SIZE];
    bare_directory(bare, sizeof bare, place);
    struct stat st {};
    if (lstat(bare, &st) != 0) return false;
    errno = 0;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Whether fd is still the file at path (a run that made the directory
// removes the lock file when it fails).
bool StillAt(int fd, const char* path) {
    struct stat held {}, named {};
    return fstat(fd, &held) == 0 && lstat(path, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Makes the private directory of the device when it is missing and waits
// for its lock, which is held until UnlockPlace or the end of the process.
bool LockPlace(rainbow_place* place) {
    if (!register_exit_cleanup(remove_made_place)) {
        report_status(status_from_errno_text(ENOMEM, 1, "exit clean-ups"));
        return false;
    }
    char path[RAINBOW_PATH_SIZE + 16];
    place_path(path, sizeof path, *place, ".lock");
    for (;;) {
        lock_attempt attempt{place, -1, 0};
        without_terminating_signals(make_place, &attempt);
        if (attempt.error != 0) {
            report_status(status_from_errno_text(attempt.error, 1, place->directory));
            LogFormat(&rainbow_conf, "ERROR: Can not create the state directory '%s'.\n", place->directory);
            return false;
        }
        if (!PrivatePlace(*place)) {
            if (errno == ENOENT) continue;  // removed by the run that made it: made again
            remove_made_place();
            if (attempt.fd >= 0) close(attempt.fd);
            LogFormat(&rainbow_conf, "ERROR: The state directory '%s' is not a private directory of this user.\n",
                      place->directory);
            return false;
        }
        int fd = attempt.fd;
        if (fd < 0) {
            fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == ENOENT) continue;
                report_status(status_from_errno_text(errno, 1, path));
                return false;
            }
            while (flock(fd, LOCK_EX) != 0) {
                if (errno == EINTR) continue;
                report_status(status_from_errno_text(errno, 1, path));
                close(fd);
                return false;
            }
            if (!StillAt(fd, path)) {
                close(fd);
                continue;
            }
        }
        place->lock_fd = fd;
        return true;
    }
}

// Ends the run's hold on the place: a directory it made and put nothing in
// goes first, while the lock is still held.
void UnlockPlace(rainbow_place* place) {
    if (place->lock_fd < 0) return;
    remove_made_place();
    close(place->lock_fd);
    place->lock_fd = -1;
}

// fsync of a directory, so that a rename or removal in it outlives a crash.
status_code SyncDirectory(const char* directory) {
    const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return status_from_errno_text(errno, 1, directory);
    status_code st = STATUS_OK;
    // EINVAL: a filesystem that keeps no directory to sync.
    if (fsync(fd) != 0 && errno != EINVAL) st = status_from_errno_text(errno, 1, directory);
    close(fd);
    return st;
}

// The directory that holds path ("." for a bare name).
status_code SyncDirectoryOf(const char* path) {
    char directory[PATH_MAX];
    std::snprintf(directory, sizeof directory, "%s", path);
    char* slash = std::strrchr(directory, '/');
    if (slash == nullptr) return SyncDirectory(".");
    if (slash == directory) slash[1] = '\0';
    else *slash = '\0';
    return SyncDirectory(directory);
}

// Removes the state file; the failure (a state that is not there is none).
status_code RemoveStateFile(const rainbow_place& place) {
    char path[RAINBOW_PATH_SIZE + 16];
    place_path(path, sizeof path, place, ".state");
    if (unlink(path) != 0 && errno != ENOENT) return status_from_errno_text(errno, 1, path);
    return STATUS_OK;
}

// Saves the state through the chosen writer (the writer's temporary goes at
// every exit).  The caller reports a failure with ReportStateFailure once it
// has undone what went before, so that the cause is the last line.
status_code SaveState(const rainbow_place& place, const ingest_header& header) {
    char path[RAINBOW_PATH_SIZE + 16];
    place_path(path, sizeof path, place, ".state");
    const state_writer writer = current_state_writer != nullptr ? current_state_writer : WriteStateFile;
    return writer(path, header);
}

void ReportStateFailure(const rainbow_place& place, status_code st) {
    char path[RAINBOW_PATH_SIZE + 16];
    place_path(path, sizeof path, place, ".state");
    report_status(st);
    LogFormat(&rainbow_conf, "ERROR: Can not write the state file '%s'.\n", path);
}

status_code write_header_bytes(int fd, void* context) {
    const auto* header = static_cast<const ingest_header*>(context);
    return write_whole(fd, header, sizeof *header) ? STATUS_OK : status_from_errno_text(errno, 1, "state");
}

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Calls step(sweep, type, name) for the file of every sweep of the volume
// and every type of mask; false as soon as a step fails or a name does not
// fit (reported).
template <typename Step>
bool ForEachIngestFile(const ingest_header& ingest, const data_type_mask& mask, const char* volume_prefix,
                       Step step) {
    const int sweeps = std::min<int>(ingest.task.sweep_count, INGEST_MAX_SWEEPS);
    char path[INGEST_NAME_SIZE];
    for (int s = 1; s <= sweeps; ++s) {
        for (int t = 0; t <= LAST_DATA_TYPE; ++t) {
            if (!mask_test(mask, t)) continue;
            if (!IngestFileName(path, sizeof path, volume_prefix, s, t)) {
                report_status(status_from_errno_text(ENAMETOOLONG, 1, volume_prefix));
                return false;
            }
            if (!step(path)) return false;
        }
    }
    return true;
}

data_type_mask only_type(int data_type) {
    data_type_mask mask{};
    mask_set(mask, data_type);
    return mask;
}

// Puts this run's files of its data type on disk (fdatasync): the state
// that will name them must never name files whose data a power loss took.
bool SyncTypeFiles(const ingest_header& ingest, const char* work_prefix, int data_type) {
    // Every file's writing is started before the first wait, so that the
    // device takes them as one stream rather than one file per wait (the
    // start is advice only: its failure is not one).
    ForEachIngestFile(ingest, only_type(data_type), work_prefix, [](const char* path) {
        const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            close(fd);
        }
        return true;
    });
    return ForEachIngestFile(ingest, only_type(data_type), work_prefix, [](const char* path) {
        const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        status_code st = STATUS_OK;
        if (fd < 0 || fdatasync(fd) != 0) st = status_from_errno_text(errno, 1, path);
        if (fd >= 0) close(fd);
        if (st != STATUS_OK) report_status(st);
        return st == STATUS_OK;
    });
}

// Removes the first count files of the data type under the prefix; files
// that are not there are passed over in silence (after a failure, the files
// of the sweeps never written would otherwise bury its cause in lines).
void UnlinkTypeFiles(const ingest_header& ingest, const char* volume_prefix, int data_type, int count) {
    ForEachIngestFile(ingest, only_type(data_type), volume_prefix, [&count](const char* path) {
        if (count == 0) return false;
        --count;
        if (unlink(path) != 0 && errno != ENOENT) std::perror(path);
        return true;
    });
}

// Every sweep's file of the one data type of a volume.
void RemoveTypeFiles(const ingest_header& ingest, const char* volume_prefix, int data_type) {
    UnlinkTypeFiles(ingest, volume_prefix, data_type, ingest.task.sweep_count);
}

// Moves this run's files of its data type from the run's private directory
// into the state directory (leftovers of an interrupted run with the same
// names are replaced).  After a failure the ones moved are removed again and
// the failure is reported.
bool MoveTypeFiles(const ingest_header& ingest, const char* work_prefix, const char* volume_prefix,
                   int data_type) {
    char target[INGEST_NAME_SIZE];
    int moved = 0;
    status_code failure = STATUS_OK;
    const bool all = ForEachIngestFile(ingest, only_type(data_type), work_prefix, [&](const char* path) {
        const int n = std::snprintf(target, sizeof target, "%s%s", volume_prefix,
                                    path + std::strlen(work_prefix));
        const int error = n < 0 || static_cast<std::size_t>(n) >= sizeof target ? ENAMETOOLONG
                          : rename(path, target) != 0                           ? errno
                                                                                : 0;
        if (error != 0) failure = status_from_errno_text(error, 1, path);
        moved += error == 0;
        return error == 0;
    });
    if (!all) UnlinkTypeFiles(ingest, volume_prefix, data_type, moved);
    if (failure != STATUS_OK) report_status(failure);
    return all;
}

// Whether every file the saved state names can be opened for reading; the
// first that cannot is reported, and named whole on the last line (an
// attached text holds 79 characters).  The writer takes a missing ingest
// file for a type absent in its sweep: a saved file gone astray would
// quietly leave its rays out of the product, so it fails the run and the
// state stays as it is.
bool CheckSavedFiles(const ingest_header& saved, const char* volume_prefix) {
    return ForEachIngestFile(saved, saved.task.data_types, volume_prefix, [](const char* path) {
        const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            report_status(status_from_errno_text(errno, 1, path));
            LogFormat(&rainbow_conf, "ERROR: Can not read the saved file '%s'.\n", path);
            return false;
        }
        close(fd);
        return true;
    });
}

// Links beside this run's files to every file of the saved volume, so that
// the writer finds the whole volume under the run's prefix while the state
// directory is left untouched until the product is written.  The files are
// checked first (CheckSavedFiles): a link to nothing would be read as an
// absent type.
bool LinkSavedFiles(const ingest_header& saved, const rainbow_place& place, const char* volume_prefix,
                    const char* work_prefix) {
    // The state directory and the private one are side by side.
    char directory[RAINBOW_PATH_SIZE];
    bare_directory(directory, sizeof directory, place);
    char target[INGEST_NAME_SIZE], link_path[INGEST_NAME_SIZE];
    return ForEachIngestFile(saved, saved.task.data_types, volume_prefix, [&](const char* path) {
        const int a = std::snprintf(target, sizeof target, "../%s/%s", base_name(directory), base_name(path));
        const int b = std::snprintf(link_path, sizeof link_path, "%s%s", work_prefix,
                                    path + std::strlen(volume_prefix));
        const int error = a < 0 || b < 0 || static_cast<std::size_t>(a) >= sizeof target ||
                                  static_cast<std::size_t>(b) >= sizeof link_path
                              ? ENAMETOOLONG
                          : symlink(target, link_path) != 0 ? errno
                                                            : 0;
        if (error != 0) report_status(status_from_errno_text(error, 1, link_path));
        return error == 0;
    });
}

void trimmed_site(char* out, const ingest_header& ingest) {
    unpad_field_copy(out, ingest.config.site_name, sizeof ingest.config.site_name);
}

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether a name in the state directory is one of the state writer's
// temporaries: the state's name, "." and the six letters or digits of
// mkostemp.
bool StateTemporaryName(std::string_view name, std::string_view base) {
    const std::string_view state = ".state.";
    if (name.size() != base.size() + state.size() + 6 || name.substr(0, base.size()) != base ||
        name.substr(base.size(), state.size()) != state)
        return false;
    const std::string_view tail = name.substr(base.size() + state.size());
    return std::all_of(tail.begin(), tail.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// Whether a name in the state directory follows the program's naming of
// sweep files (VolumePrefix and IngestFileName): the place's base name,
// the three characters of the site code, the twelve digits of the volume
// time, ".", the sweep in two digits and the name of a data type.
bool SweepFileName(std::string_view name, std::string_view base) {
    if (name.substr(0, base.size()) != base) return false;
    const std::string_view rest = name.substr(base.size());
    constexpr std::size_t CODE = 3, TIME = 12, TYPE_AT = CODE + TIME + 1 + 2;
    if (rest.size() <= TYPE_AT || !all_digits(rest.substr(CODE, TIME)) || rest[CODE + TIME] != '.' ||
        !all_digits(rest.substr(CODE + TIME + 1, 2)))
        return false;
    const std::string_view type = rest.substr(TYPE_AT);
    for (int t = 0; t <= LAST_DATA_TYPE; ++t)
        if (type == data_type_name(t)) return true;
    return false;
}

// What a run that was killed (SIGKILL, a power loss) left in the state
// directory goes at the next run, which holds the lock: the state writer's
// temporaries, and, when a state was read, the sweep files of the
// program's naming that it does not name (moved in for a state that was
// never saved, or of a volume whose state was replaced before they were
// removed).  Only a run holding the lock moves files in, and only the
// saved state's files are ever read, so none of these is wanted by
// anything.  The state directory is synced before the sweep files go, so
// that the state they were judged by is the one on disk; when that fails
// they stay for a later run.  Files that are not regular files stay.
void RemoveLeftovers(const rainbow_place& place, const ingest_header* state) {
    std::set<std::string> named;
    char prefix[RAINBOW_PATH_SIZE + STAMPED_NAME_SIZE];
    if (state != nullptr &&
        (!VolumePrefix(prefix, sizeof prefix, place.prefix, *state) ||
         !ForEachIngestFile(*state, state->task.data_types, prefix, [&named](const char* path) {
             named.insert(path);
             return true;
         })))
        state = nullptr;  // its names are not known: no sweep file is judged
    DIR* dir = opendir(place.directory);
    if (dir == nullptr) return;
    const std::string_view base = base_name(place.prefix);
    std::vector<std::string> temporaries, orphans;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        const std::string path = std::string(place.directory) + entry->d_name;
        if (StateTemporaryName(name, base)) temporaries.push_back(path);
        else if (state != nullptr && SweepFileName(name, base) && named.count(path) == 0) orphans.push_back(path);
    }
    closedir(dir);
    if (!orphans.empty() && SyncDirectory(place.directory) != STATUS_OK) orphans.clear();
    for (const std::vector<std::string>* list : {&temporaries, &orphans}) {
        for (const std::string& path : *list) {
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (unlink(path.c_str()) != 0 && errno != ENOENT) std::perror(path.c_str());
        }
    }
}

}  // namespace

void SetStateWriter(state_writer writer) { current_state_writer = writer; }

status_code WriteStateFile(const char* path, const ingest_header& header) {
    ingest_header copy = header;
    return write_file_replacing(path, REPLACE_NEW_FILE_MODE, write_header_bytes, &copy);
}

bool PrepareStatePlace(int device, rainbow_place* place) {
    std::memset(place, 0, sizeof *place);
    place->lock_fd = -1;
    const char* base = nimb_temp_dir();
    if (base == nullptr) base = "/tmp/";
    if (std::strlen(base) > static_cast<std::size_t>(PRIVATE_TEMP_PREFIX_LIMIT)) {
        LogFormat(&rainbow_conf, "ERROR: NIMB_TEMP is longer than %d characters.\n", PRIVATE_TEMP_PREFIX_LIMIT);
        return false;
    }
    const int d = std::snprintf(place->directory, sizeof place->directory, "%srainbowimport%d.d/", base, device);
    const int p = std::snprintf(place->prefix, sizeof place->prefix, "%srainbowimport%d", place->directory, device);
    return d >= 0 && p >= 0 && static_cast<std::size_t>(p) < sizeof place->prefix;
}

bool TaskTypesMatch(const rainbow_task_entry& task, const rainbow_sweep& sweep) {
    if (task.any_type) return true;
    return task.want_z == sweep.z_recorded && task.want_v == sweep.v_recorded && task.want_w == sweep.w_recorded &&
           task.want_d == sweep.d_recorded;
}

bool NearerFixedAngle(double angle, double candidate, double current) {
    const auto distance = [angle](double other) {
        double d = other - angle;
        if (d > 180) d -= 360;
        else if (d < -180) d += 360;
        return std::fabs(d);
    };
    return distance(candidate) < distance(current);
}

bool MatchSiteAndTask(rainbow_scan_header* h, const rainbow_config& conf) {
    const rainbow_site_entry* site = nullptr;
    for (int i = 0; i < conf.site_count && site == nullptr; ++i)
        if (wildcard_match(conf.sites[i].radar_id, h->radar_id)) site = &conf.sites[i];
    if (site == nullptr) {
        LogFormat(&conf, "ERROR, Rainbow radar ID '%s' not found in config site list\n", h->radar_id);
        return false;
    }
    const rainbow_sweep& first = h->sweeps[0];
    const rainbow_task_entry* task = nullptr;
    for (int i = 0; i < conf.task_count; ++i) {
        const rainbow_task_entry& t = conf.tasks[i];
        if (!wildcard_match(t.radar_id, h->radar_id) || t.scan_code != h->n_value || !TaskTypesMatch(t, first))
            continue;
        if (task == nullptr || NearerFixedAngle(first.fixed_angle, t.fixed_angle, task->fixed_angle)) task = &t;
    }
    if (task == nullptr) {
        LogFormat(&conf, "ERROR, Rainbow radar ID '%s', N %d not found in config task list\n", h->radar_id,
                  h->n_value);
        return false;
    }
    h->site = *site;
    h->task = *task;

    ymds_time t{};
    t.iyear = static_cast<uint16_t>(h->year);
    t.imon = static_cast<uint16_t>(h->month);
    t.iday = static_cast<uint16_t>(h->day);
    t.isec = static_cast<uint32_t>(hms_to_seconds(h->hour, h->minute, h->second));
    if (site->file_times_utc) {
        t.imills = YMDS_UTC;
    } else {
        const ymds_time local = t;
        ymds_local_to_utc(&t, &local, site->zone);
    }
    h->volume_time = t;
    for (int s = 0; s < h->a9 && s < RAINBOW_SWEEP_MAX; ++s) {
        h->sweeps[s].time = t;
        ymds_add_seconds(s, &h->sweeps[s].time);
    }

    std::memset(&h->expected_types, 0, sizeof h->expected_types);
    if (first.z_recorded) mask_set(h->expected_types, DT_DBZ);
    if (first.v_recorded) mask_set(h->expected_types, DT_V);
    if (first.w_recorded) mask_set(h->expected_types, DT_W);
    if (first.d_recorded) mask_set(h->expected_types, DT_ZDR);
    if (!mask_test(h->expected_types, h->data_type)) {
        LogFormat(&conf, "ERROR, Recorded Data type %d (F9) not in sweep types.\n", h->f9);
        return false;
    }
    return true;
}

void DescribeRainbowVolume(volume_description* v, const rainbow_scan_header& h, const rainbow_config& conf) {
    std::memset(v, 0, sizeof *v);
    const rainbow_site_entry& site = h.site;
    const rainbow_task_entry& task = h.task;
    const rainbow_sweep& first = h.sweeps[0];

    std::memcpy(v->site_name, site.site_name, sizeof v->site_name);
    v->site_zone = site.zone;
    v->site_times_utc = site.store_utc;
    std::memcpy(v->zone_name, site.zone_name, sizeof v->zone_name);
    v->latitude = h.latitude;
    v->longitude = h.longitude;
    v->ground_height = static_cast<int16_t>(round_half_up(site.altitude));
    v->antenna_height = 0;
    v->altitude_cm = round_half_up(site.altitude * 100.0);
    v->volume_time = h.volume_time;

    v->angle_step = first.step;
    v->warn_resolution = 0;
    // The file holds 360 rays a sweep whatever the step says.
    v->rays_per_360 = RAINBOW_RAYS_PER_SWEEP;
    v->scan_mode = h.n_value == 101 ? SCAN_MODE_RHI : SCAN_MODE_PPI;
    v->sweep_count = static_cast<int16_t>(h.a9);
    for (int s = 0; s < h.a9 && s < RAINBOW_SWEEP_MAX; ++s) v->fixed_angles[s] = h.sweeps[s].fixed_angle;
    v->rhi_lower = first.sector_start;
    v->rhi_upper = first.sector_end;
    v->antenna_speed = first.antenna_speed;

    mask_set(v->data_types, h.data_type);
    v->prf = first.prf != 0 ? first.prf : 1000;
    v->pulse_width = round_half_up(conf.pulse_widths[first.pulse_width_code == 2 ? 1 : 0] * 100.0);
    v->prf_ratio_code = first.prf_ratio_code;
    v->nyquist_velocity = 0;
    v->samples = static_cast<int16_t>(h.p6);
    v->calibration = task.calibration;
    v->first_bin_km = h.p3;
    v->input_bins = static_cast<int16_t>(h.r1 / h.p7);
    v->output_bins = static_cast<int16_t>(h.r1);
    v->input_bin_step = round_half_up(h.r2 * 100000.0 / h.p7);
    v->output_bin_step = round_half_up(h.r2 * 100000.0);
    const double unit = unfolded_nyquist_velocity(v->prf, v->prf_ratio_code, 100, 0);
    v->wavelength = unit > 0 ? round_half_up(h.p2_velocity * 100.0 / unit) : 0;
    v->nyquist_mode = 0;
    v->horizontal_beam_width = 1.0;
    v->vertical_beam_width = 1.0;
    pad_field(v->task_name, task.task_name, sizeof v->task_name);
    std::snprintf(v->task_description, sizeof v->task_description, "%s", "Converted from Rainbow");

    v->copy_298 = static_cast<uint8_t>(h.p12 & 0xFF);
    v->word_454 = static_cast<int16_t>(round_half_up(h.p92 * 16.0));
    v->word_456 = static_cast<int16_t>(round_half_up(h.p22 * -16.0));
    v->word_458 = static_cast<int16_t>(round_half_up(h.p21 * 256.0));
    const uint16_t constants[5] = {0xAAAA, 0x8080, 0xC0C0, 0xC0C0, 0xAAAA};
    for (int i = 0; i < 5; ++i) v->constants[i] = static_cast<int16_t>(constants[i]);
    v->flag_bits = static_cast<int16_t>((h.p19 ? TASK_FLAG_P19 : 0) | (h.p20 ? TASK_FLAG_P20 : 0));
    v->word_794 = static_cast<int16_t>(h.p7 - 1);
}

int ReadStateFile(const rainbow_place& place, ingest_header* saved) {
    char path[RAINBOW_PATH_SIZE + 16];
    place_path(path, sizeof path, place, ".state");
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Only a state that is not there is no state: one that cannot be
        // opened (no descriptor left, no permission) would be replaced by
        // the next save, and its volume lost.
        if (errno == ENOENT) return 0;
        report_status(status_from_errno_text(errno, 1, path));
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        report_status(status_from_errno_text(errno, 1, path));
        close(fd);
        return -1;
    }
    const bool regular = S_ISREG(st.st_mode) && st.st_size == INGEST_HEADER_SIZE;
    const ssize_t got = regular ? read_full(fd, saved, sizeof *saved) : 0;
    const int error = errno;
    close(fd);
    if (got < 0) {
        report_status(status_from_errno_text(error, 1, path));
        return -1;
    }
    if (got != static_cast<ssize_t>(sizeof *saved)) return 0;
    bool good = saved->header.id == INGEST_HEADER_ID && saved->task.header.id == TASK_CONFIGURATION_ID &&
                saved->task.sweep_count >= 1 && saved->task.sweep_count <= RAINBOW_SWEEP_MAX;
    for (int t = LAST_DATA_TYPE + 1; t < MASK_TYPE_LIMIT && good; ++t)
        if (mask_test(saved->task.data_types, t)) good = false;
    if (!good) {
        LogFormat(&rainbow_conf, "WARNING: State file '%s' is not a saved volume, ignored.\n", path);
        return 0;
    }
    return 1;
}

int CompareWithSavedState(const ingest_header& fresh, const ingest_header& saved, int have_state) {
    if (have_state <= 0) return 0;
    if (std::memcmp(fresh.config.site_name, saved.config.site_name, sizeof saved.config.site_name) != 0 ||
        ymds_compare(&fresh.config.volume_time, &saved.config.volume_time) != 0)
        return 3;
    data_type_mask common = saved.task.data_types;
    mask_and(common, fresh.task.data_types);
    return mask_is_empty(common) ? 2 : 1;
}

void BuildZdrTable(uint8_t table[256], float lower, float upper, const value_calib& calib) {
    table[0] = 0;
    for (int i = 1; i < 256; ++i) {
        const double value = (i - 1) * (static_cast<double>(upper) - lower) / 254.0 + lower;
        table[i] = static_cast<uint8_t>(value_to_code(static_cast<float>(value), DT_ZDR, &calib));
    }
}

void TranslateRayBins(uint8_t* out, const uint8_t* bins, int count, const uint8_t* table) {
    for (int i = 0; i < count; ++i) out[i] = table[bins[i]];
    if (count & 1) out[count] = 0;
}

void SetRayHeader(ray_header* ray, const rainbow_sweep& sweep, int scan_code, int q, int bins) {
    const auto scanning = deg_to_bin2(static_cast<float>(sweep.sector_start + q * sweep.step));
    const auto fixed = deg_to_bin2(static_cast<float>(sweep.fixed_angle));
    if (scan_code == 101) {
        ray->start_elevation = scanning;
        ray->start_azimuth = fixed;
    } else {
        ray->start_azimuth = scanning;
        ray->start_elevation = fixed;
    }
    ray->end_azimuth = ray->start_azimuth;
    ray->end_elevation = ray->start_elevation;
    ray->bins = static_cast<int16_t>(bins);
    ray->time = 0;
}

bool VolumePrefix(char* out, std::size_t size, const char* prefix, const ingest_header& ingest) {
    char site[sizeof ingest.config.site_name + 1];
    trimmed_site(site, ingest);
    char code[4] = {};
    std::memcpy(code, site, 3);
    char stamped[STAMPED_NAME_SIZE];
    if (format_stamped_name(stamped, code, &ingest.config.volume_time) != 0) return false;
    const int n = std::snprintf(out, size, "%s%s", prefix, stamped);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

bool WriteSweepFiles(const uint8_t* rays, const char* volume_prefix, const ingest_header& ingest,
                     const rainbow_scan_header& h) {
    value_calib calib{};
    make_value_calib(&calib, ingest.task.prf, ingest.task.prf_ratio_code, ingest.task.wavelength,
                     ingest.task.nyquist_mode, 0);
    uint8_t zdr_table[256];
    const bool zdr = h.data_type == DT_ZDR;
    if (zdr) BuildZdrTable(zdr_table, h.zdr_lower, h.zdr_upper, calib);
    const int n = ingest.config.rays_per_360;
    const int bins = h.r1;
    // The rays go from the mapped scan file straight into each ingest file;
    // translated ZDR rays are kept for the sweep, since the file writes them
    // only at its close.
    const std::size_t stride = static_cast<std::size_t>(bins) + static_cast<std::size_t>(bins & 1);
    std::vector<uint8_t> out(zdr ? stride * static_cast<std::size_t>(n) : 0);
    char path[INGEST_NAME_SIZE];
    for (int s = 0; s < h.a9; ++s) {
        ymds_time stored = h.sweeps[s].time;
        ApplyIngestTimeRule(&stored, h.site.zone, h.site.store_utc != 0);
        if (!IngestFileName(path, sizeof path, volume_prefix, s + 1, h.data_type)) {
            UnlinkTypeFiles(ingest, volume_prefix, h.data_type, s);
            report_status(status_from_errno_text(ENAMETOOLONG, 1, volume_prefix));
            return false;
        }
        ingest_data_file file{};
        status_code st =
            OpenIngestFile(&file, path, ingest, s + 1, h.data_type, stored, bins, INGEST_RAYS_BY_REFERENCE);
        for (int q = 0; q < n && st == STATUS_OK; ++q) {
            ray_header ray{};
            SetRayHeader(&ray, h.sweeps[s], h.n_value, q, bins);
            const uint8_t* source = rays + (static_cast<std::size_t>(n) * s + q) * static_cast<std::size_t>(bins);
            if (zdr) {
                uint8_t* translated = out.data() + stride * static_cast<std::size_t>(q);
                TranslateRayBins(translated, source, bins, zdr_table);
                source = translated;
            }
            st = StoreIngestRay(&file, q, ray, source);
        }
        if (file.address != nullptr) {
            const status_code closed = CloseIngestFile(&file);
            if (st == STATUS_OK) st = closed;
        }
        if (st != STATUS_OK) {
            // The files of this sweep and those before it; the cause last.
            UnlinkTypeFiles(ingest, volume_prefix, h.data_type, s + 1);
            report_status(st);
            return false;
        }
    }
    return true;
}

int GenerateRawProduct(const char* output_path, ingest_header* ingest, const char* volume_prefix,
                       const char* label) {
    if (rainbow_conf.verbose) {
        char site[sizeof ingest->config.site_name + 1];
        trimmed_site(site, *ingest);
        char when[YMDS_HM_TEXT_SIZE];
        LogFormat(&rainbow_conf, "%s Generating for site: %s, date: %s\n", label, site,
                  ymds_to_text_hm(&ingest->config.volume_time, when));
    }
    static product_header product;
    std::memset(&product, 0, sizeof product);
    char task[sizeof ingest->task.task_name + 1];
    unpad_field_copy(task, ingest->task.task_name, sizeof ingest->task.task_name);
    init_product_configuration(&product.config, &ingest->config.volume_time, task);
    product.config.product_type = PT_RAW;
    char sweep_flags[INGEST_MAX_SWEEPS];
    std::memset(sweep_flags, 1, sizeof sweep_flags);
    // The ingest files are read back in reused heap blocks (faster here than
    // through mappings of them, even with their pages mapped at once).
    KeepIngestBlocksOnHeap();
    const status_code st =
        write_raw_from_ingest(output_path, volume_prefix, &product, ingest, sweep_flags, "rainbowimport   ", 0);
    if (st != STATUS_OK) {
        report_status(st);
        return RAINBOW_FAILED;
    }
    return RAINBOW_DONE;
}

namespace {

// The saved volume's end once its product is at output_path: the product's
// name is put on disk, then the state goes (on disk as well), and only then
// the saved files, so that neither an interruption nor a crash leaves a
// state that names removed files, nor the files removed while the product
// could still be lost.  The terminating signals are held (from the
// product's rename on).  0, or 1 after reporting what failed; the state and
// the saved files stay then.
int RetireSavedVolume(const char* output_path, const ingest_header& saved, const char* volume_prefix,
                      const rainbow_place& place) {
    hold_terminating_signals();
    status_code st = SyncDirectoryOf(output_path);
    if (st == STATUS_OK) st = RemoveStateFile(place);
    if (st != STATUS_OK) {
        report_status(st);
        return RAINBOW_FAILED;
    }
    st = SyncDirectory(place.directory);
    if (st != STATUS_OK) {
        // The state is gone, but perhaps not for good: its files stay, so
        // that a state that comes back after a crash finds them.
        report_status(st);
        return RAINBOW_DONE;
    }
    RemoveIngestFiles(saved, volume_prefix, nullptr);
    return RAINBOW_DONE;
}

struct input_map {
    void* address = nullptr;
    int32_t size = 0;
    int32_t fd = -1;
};

void release_input(input_map* input) {
    if (input->address == nullptr) return;
    const status_code st = imapclose(input->address, input->size, input->fd);
    if (st != STATUS_OK) report_status(st);
    input->address = nullptr;
}

// How far a save of this run's files with the state that names them got.
enum class state_save {
    saved,       // the files and the state are in place, on disk
    undone,      // failed before the state's rename: the moved files went again, the state is as it was
    not_synced,  // the state is renamed into place, but its directory's sync failed
};

// This run's files join the state directory and the state that names them
// is saved, on disk: the moves are synced before the state, so that no
// crash leaves a state naming files that are not there, and the state's
// rename is synced before the run reports it.  After a failure before the
// rename the moved files go again and the state stays as it was; once the
// state is renamed it names the files, so a failing sync leaves them.  The
// cause is reported last.  The caller holds the terminating signals.
state_save SaveWithFiles(const rainbow_place& place, const ingest_header& header, const char* work_prefix,
                         const char* volume_prefix, int data_type) {
    keep_place();
    if (!MoveTypeFiles(header, work_prefix, volume_prefix, data_type)) return state_save::undone;
    const status_code synced = SyncDirectory(place.directory);
    if (synced != STATUS_OK) {
        RemoveTypeFiles(header, volume_prefix, data_type);
        report_status(synced);
        return state_save::undone;
    }
    const status_code st = SaveState(place, header);
    if (st != STATUS_OK) {
        RemoveTypeFiles(header, volume_prefix, data_type);
        ReportStateFailure(place, st);
        return state_save::undone;
    }
    const status_code on_disk = SyncDirectory(place.directory);
    if (on_disk != STATUS_OK) {
        report_status(on_disk);
        return state_save::not_synced;
    }
    return state_save::saved;
}

// The filing run's save (SaveWithFiles), with the terminating signals held
// from the first move on; true only once the state is on disk.
bool JoinState(const rainbow_place& place, const ingest_header& fresh, const char* work_prefix,
               const char* volume_prefix, int data_type) {
    hold_terminating_signals();
    return SaveWithFiles(place, fresh, work_prefix, volume_prefix, data_type) == state_save::saved;
}

// The last line of a new-volume run that failed once the flushed volume's
// product was in place.
void ReportProductInPlace(const char* output_path) {
    LogFormat(&rainbow_conf, "ERROR: The previous volume's product is in place at '%s'; send this file again.\n",
              output_path);
}

// A state saved by FlushAndSave when the new volume's files take the same
// names as the flushed volume's: the new volume's header with no data
// type, naming no file.  The flushed volume is no longer kept, and the
// moves may replace its files.  A run that finds it (FileIntoVolume) sees
// that the previous volume was written out, and files its file as the new
// volume's first.
bool PendingState(const ingest_header& saved) { return mask_is_empty(saved.task.data_types) != 0; }

// The flushed volume's files, once the new state is on disk.  When the two
// volumes' names coincide, a name the new state gives too is the new
// volume's file now, and stays.
void RemoveRetiredFiles(const ingest_header& saved, const char* saved_prefix, const ingest_header& fresh,
                        const char* volume_prefix) {
    std::set<std::string> kept;
    ForEachIngestFile(fresh, fresh.task.data_types, volume_prefix, [&kept](const char* path) {
        kept.insert(path);
        return true;
    });
    ForEachIngestFile(saved, saved.task.data_types, saved_prefix, [&kept](const char* path) {
        if (kept.count(path) == 0 && unlink(path) != 0 && errno != ENOENT) std::perror(path);
        return true;
    });
}

// A new volume's file while another is saved.  The saved volume's product
// is written under a temporary name beside "-op:" and put in place first
// (renamed, the terminating signals held from then on, and its directory
// synced); then this file's sweeps join the state directory with the new
// state that names them (SaveWithFiles), and only then the flushed
// volume's files go.  So a crash at any point leaves either the old state,
// whose files are whole (sending the file again writes the same product
// again), or the new one, with the product on disk.  When the two volumes'
// files take the same names (site names alike in their first three
// characters, or years a century apart), the moves would replace the old
// volume's files while its state still names them: the pending state
// (PendingState) is saved and synced first.  An earlier file at "-op:" is
// replaced only by the flushed product.  A failure before the product is
// in place leaves the state, the saved volume and "-op:" as they were; one
// after it leaves the product in place and the old state (or the pending
// one) with the old volume's files, says so last, and the file is to be
// sent again.
int FlushAndSave(const rainbow_options& options, const rainbow_place& place, const ingest_header& saved,
                 const char* saved_prefix, const ingest_header& fresh, const char* work_prefix,
                 const char* volume_prefix, int data_type) {
    if (!CheckSavedFiles(saved, saved_prefix)) return RAINBOW_FAILED;
    const char* output_path = options.paths.output_path;
    static replacing_file product;
    const status_code opened = replacing_file_open(output_path, REPLACE_NEW_FILE_MODE, &product);
    if (opened != STATUS_OK) {
        report_status(opened);
        return RAINBOW_FAILED;
    }
    // The writer puts the product at the reserved temporary name (its own
    // temporary renamed over it); that name goes at every exit until the
    // product takes its own.
    static ingest_header flushed;
    flushed = saved;
    if (GenerateRawProduct(product.temp_path, &flushed, saved_prefix, "Different:") != RAINBOW_DONE) {
        replacing_file_finish(&product, ST_RAW_WRITE_FAILED);
        return RAINBOW_FAILED;
    }
    const status_code put = replacing_file_finish(&product, STATUS_OK);
    if (put != STATUS_OK) {
        report_status(put);
        return RAINBOW_FAILED;
    }
    hold_terminating_signals();  // from the rename on (replacing_file_finish): said again for what follows
    status_code st = SyncDirectoryOf(output_path);
    if (st != STATUS_OK) {
        report_status(st);
        ReportProductInPlace(output_path);
        return RAINBOW_FAILED;
    }
    if (std::strcmp(saved_prefix, volume_prefix) == 0) {
        static ingest_header pending;
        pending = fresh;
        std::memset(&pending.task.data_types, 0, sizeof pending.task.data_types);
        keep_place();
        st = SaveState(place, pending);
        if (st != STATUS_OK) {
            ReportStateFailure(place, st);
            ReportProductInPlace(output_path);
            return RAINBOW_FAILED;
        }
        st = SyncDirectory(place.directory);
        if (st != STATUS_OK) {
            report_status(st);
            ReportProductInPlace(output_path);
            return RAINBOW_FAILED;
        }
    }
    if (SaveWithFiles(place, fresh, work_prefix, volume_prefix, data_type) != state_save::saved) {
        ReportProductInPlace(output_path);
        return RAINBOW_FAILED;
    }
    RemoveRetiredFiles(saved, saved_prefix, fresh, volume_prefix);
    return RAINBOW_DONE;
}

int FileIntoVolume(const rainbow_options& options, rainbow_place* place, const uint8_t* bytes,
                   rainbow_scan_header* scan) {
    if (!MatchSiteAndTask(scan, rainbow_conf)) return RAINBOW_FAILED;
    bool capped = false;
    if (RaysPer360(scan->sweeps[0].step, &capped) != RAINBOW_RAYS_PER_SWEEP)
        LogFormat(&rainbow_conf, "WARNING: Sweep step %.3f does not give %d rays; the file's %d rays are used.\n",
                  scan->sweeps[0].step, RAINBOW_RAYS_PER_SWEEP, RAINBOW_RAYS_PER_SWEEP);

    static volume_description volume;
    DescribeRainbowVolume(&volume, *scan, rainbow_conf);
    static ingest_header fresh;
    BuildIngestHeader(&fresh, volume);
    char volume_prefix[RAINBOW_PATH_SIZE + STAMPED_NAME_SIZE];
    if (!VolumePrefix(volume_prefix, sizeof volume_prefix, place->prefix, fresh)) {
        LogMessage(&rainbow_conf, "ERROR: Volume time does not make a file name.\n");
        return RAINBOW_FAILED;
    }

    if (!LockPlace(place)) return RAINBOW_FAILED;
    static ingest_header saved;
    const int have_state = ReadStateFile(*place, &saved);
    if (have_state < 0) return RAINBOW_FAILED;
    RemoveLeftovers(*place, have_state > 0 ? &saved : nullptr);
    int c = CompareWithSavedState(fresh, saved, have_state);
    if (c == 1) {
        LogMessage(&rainbow_conf, "Duplicate data file sent!\n");
        return RAINBOW_FAILED;
    }
    // A pending state (FlushAndSave) holds no volume to write out: a file
    // of its volume is filed as the new volume's first, ending as the run
    // that saved it would have (2 or 3); another volume's file finds no
    // saved volume.
    bool resumed = false;
    if (have_state > 0 && PendingState(saved)) {
        resumed = c == 2;
        c = 0;
    }
    char saved_prefix[RAINBOW_PATH_SIZE + STAMPED_NAME_SIZE] = {};
    if (c == 3 && !VolumePrefix(saved_prefix, sizeof saved_prefix, place->prefix, saved)) {
        LogMessage(&rainbow_conf, "ERROR: Volume time does not make a file name.\n");
        return RAINBOW_FAILED;
    }

    // This file's sweeps are written in the run's private directory and
    // join the state directory only with the state that names them, so a
    // run that fails, however it ends, leaves the state directory exactly
    // as it found it: sending the file again retries.
    const char* work_dir = nullptr;
    const status_code made = make_private_temp_dir("rainbowimport", &work_dir);
    if (made != STATUS_OK) {
        report_status(made);
        return RAINBOW_FAILED;
    }
    char work_base[PRIVATE_TEMP_DIR_SIZE + RAINBOW_PATH_SIZE];
    std::snprintf(work_base, sizeof work_base, "%s%s", work_dir, place->prefix + std::strlen(place->directory));
    char work_prefix[sizeof work_base + STAMPED_NAME_SIZE];
    if (!VolumePrefix(work_prefix, sizeof work_prefix, work_base, fresh)) return RAINBOW_FAILED;
    if (!WriteSweepFiles(bytes + scan->header_length, work_prefix, fresh, *scan)) return RAINBOW_FAILED;

    if (c == 2) mask_or(fresh.task.data_types, saved.task.data_types);
    const bool complete = mask_equal(fresh.task.data_types, scan->expected_types) != 0;

    if (!complete || c == 3 || resumed) {
        if (!SyncTypeFiles(fresh, work_prefix, scan->data_type)) return RAINBOW_FAILED;
        const int filed = complete ? RAINBOW_NEW_VOLUME : RAINBOW_FILED;
        if (c == 3) {
            const int st = FlushAndSave(options, *place, saved, saved_prefix, fresh, work_prefix, volume_prefix,
                                        scan->data_type);
            return st == RAINBOW_DONE ? filed : st;
        }
        // Filing: from the first move on the run ends with its own status.
        return JoinState(*place, fresh, work_prefix, volume_prefix, scan->data_type) ? filed : RAINBOW_FAILED;
    }

    // Complete: the saved types are read where they lie, and the saved
    // volume goes only once the product is written.
    if (c == 2 && (!CheckSavedFiles(saved, volume_prefix) || !LinkSavedFiles(saved, *place, volume_prefix, work_prefix)))
        return RAINBOW_FAILED;
    if (GenerateRawProduct(options.paths.output_path, &fresh, work_prefix, "Complete:") != RAINBOW_DONE)
        return RAINBOW_FAILED;
    if (c == 2) return RetireSavedVolume(options.paths.output_path, saved, volume_prefix, *place);
    return RAINBOW_DONE;
}

}  // namespace

int ProcessRainbowFile(const rainbow_options& options, rainbow_place* place) {
    if (rainbow_conf.verbose) LogFormat(&rainbow_conf, "Processing file: %s\n", options.paths.input_file);
    input_map input;
    // The scan file is mapped, not read: a copy of it would be a fresh block
    // of its size, whose first touch page by page costs more than the rest
    // of a filing run.
    imap_use_mmap(1);
    const status_code st = imap_open(options.paths.input_path, 0, &input.address, &input.size, &input.fd);
    imap_use_mmap(0);
    if (st != STATUS_OK) {
        report_status(st);
        return RAINBOW_FAILED;
    }
#ifdef MADV_POPULATE_READ
    // Every byte of the file is read: its pages are mapped in one call
    // rather than by a fault every few of them (advice only).
    madvise(input.address, static_cast<std::size_t>(input.size), MADV_POPULATE_READ);
#endif
    static rainbow_scan_header scan;
    const auto* bytes = static_cast<const uint8_t*>(input.address);
    ScanRainbowHeader(bytes, static_cast<std::size_t>(input.size), &scan, rainbow_conf);
    int result = RAINBOW_FAILED;
    if (CheckRainbowHeader(scan, rainbow_conf) == 0) result = FileIntoVolume(options, place, bytes, &scan);
    release_input(&input);
    // What is left of the run's own files is not needed any more.
    remove_private_temp_dir();
    UnlockPlace(place);
    return result;
}

int RerunSavedState(const rainbow_options& options, rainbow_place* place) {
    if (!LockPlace(place)) return RAINBOW_FAILED;
    static ingest_header saved;
    int result = RAINBOW_FAILED;
    char volume_prefix[RAINBOW_PATH_SIZE + STAMPED_NAME_SIZE];
    const int have_state = ReadStateFile(*place, &saved);
    if (have_state >= 0) RemoveLeftovers(*place, have_state > 0 ? &saved : nullptr);
    if (have_state == 0 || (have_state > 0 && PendingState(saved))) {
        // A pending state names no volume to write.
        LogMessage(&rainbow_conf, "Rerun error, no state file found!\n");
    } else if (have_state < 0) {
        // Reported: the state is there but could not be read.
    } else if (!VolumePrefix(volume_prefix, sizeof volume_prefix, place->prefix, saved)) {
        LogMessage(&rainbow_conf, "ERROR: Volume time does not make a file name.\n");
    } else if (CheckSavedFiles(saved, volume_prefix)) {
        static ingest_header written;
        written = saved;
        if (GenerateRawProduct(options.paths.output_path, &written, volume_prefix, "Rerun:") == RAINBOW_DONE)
            result = RetireSavedVolume(options.paths.output_path, saved, volume_prefix, *place);
    }
    UnlockPlace(place);
    return result;
}

int RunRainbowImport(const rainbow_options& options) {
    if (options.paths.output_path[0] == '\0') {
        LogMessage(&rainbow_conf, "ERROR: missing -op command line option\n");
        return RAINBOW_FAILED;
    }
    static rainbow_place place;
    if (!PrepareStatePlace(options.device, &place)) return RAINBOW_FAILED;
    if (options.rerun) return RerunSavedState(options, &place);
    if (options.paths.input_file[0] == '\0') {
        LogMessage(&rainbow_conf, "ERROR: missing -if command line option\n");
        return RAINBOW_FAILED;
    }
    if (options.paths.input_path[0] == '\0') {
        LogMessage(&rainbow_conf, "ERROR: missing -ip command line option\n");
        return RAINBOW_FAILED;
    }
    return ProcessRainbowFile(options, &place);
}
