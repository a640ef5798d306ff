// rainbowimport's work: one scan file filed into the volume being assembled
// across runs, and the raw product written once every announced data type
// has arrived.
//
// The volume's state (its ingest_header) and its ingest data files live in
// a private directory per device, "<NIMB_TEMP or /tmp/>rainbowimport<d>.d/",
// and every run holds an exclusive lock on a file there from reading the
// state to its end, so two files of one volume never file over each other.
// Nothing of a volume is removed before what replaces it is safely written.
// A run writes its file's sweeps in its own private temporary directory and
// moves them into the state directory, flushed to disk, only just before
// the state that names them, and syncs the directory again after the
// state's rename before it reports; a completing run reads the saved types
// through links from there.  So a run that fails leaves the state directory
// as it found it, and the same file can simply be sent again.  The one run
// that writes a product before it saves a state, a new volume's file that
// writes the saved volume out, puts that product in place (and on disk)
// first: when the new state cannot be saved after that, the run says so
// last, the old state stays, and sending the file again writes the same
// product again.  A crash at any point of a run followed by the same file
// sent again leaves what the run would have left; what a killed run left in
// the state directory that no state names goes at the next run.
//
// A run puts its result in place (moves of sweep files, the state save, the
// product's rename at "-op:", the removal of a saved volume) with the
// terminating signals held until it ends: a signal before that point ends
// the run with nothing changed, one after it waits for the run's own end.
// Every file the saved state names must be there when the volume is read:
// one that is missing fails the run rather than leave a type out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "product/ingest.h"
#include "product/value_coding.h"
#include "rainbow_conf.h"
#include "rainbow_scan.h"

// Exit statuses.
inline constexpr int RAINBOW_DONE = 0;         // a volume completed and written
inline constexpr int RAINBOW_FAILED = 1;
inline constexpr int RAINBOW_NEW_VOLUME = 2;   // the previous volume written, the new complete one saved
inline constexpr int RAINBOW_FILED = 3;        // filed; the volume is not complete yet

// Room of the state directory's path and of the name prefix.
inline constexpr std::size_t RAINBOW_PATH_SIZE = 256;

// The private state directory of a device and the name prefix in it.
struct rainbow_place {
    char directory[RAINBOW_PATH_SIZE];  // with a trailing "/"
    char prefix[RAINBOW_PATH_SIZE];     // directory + "rainbowimport<device>"
    int lock_fd;                        // -1 while not locked
};

// The private directory of the device and the name prefix in it (under
// NIMB_TEMP, or "/tmp/" when it is unset or empty).  False after logging why
// they cannot be had.  The directory itself (mode 0700) is made by the run
// that first takes its lock, and removed again by that run when it puts
// nothing in it; an existing one must be a real directory of the effective
// user with no group or other access.
bool PrepareStatePlace(int device, rainbow_place* place);

// The sweep times and the volume time (UTC), the site and task, and the
// expected data types; false after logging why the file cannot be taken.
bool MatchSiteAndTask(rainbow_scan_header* header, const rainbow_config& conf);

// Whether the entry's types fit the first sweep's recorded flags.
bool TaskTypesMatch(const rainbow_task_entry& task, const rainbow_sweep& sweep);

// Whether candidate's fixed angle lies strictly nearer to angle than
// current's (differences moved once into -180..180).
bool NearerFixedAngle(double angle, double candidate, double current);

// The volume_description of the file's volume (rainbowimport's column).
void DescribeRainbowVolume(volume_description* volume, const rainbow_scan_header& header,
                           const rainbow_config& conf);

// The saved state, when there is a usable one: 1 read, 0 absent (a missing
// file, another length, or a header this program did not write, logged),
// -1 when it is there but cannot be opened or read (reported with its path).
int ReadStateFile(const rainbow_place& place, ingest_header* saved);

// 0 no saved volume, 1 a duplicate type, 2 the same volume with a new type,
// 3 another volume.
int CompareWithSavedState(const ingest_header& fresh, const ingest_header& saved, int have_state);

// Writes the state under a temporary name and renames it into place.
using state_writer = status_code (*)(const char* path, const ingest_header& header);
status_code WriteStateFile(const char* path, const ingest_header& header);
// Test seam: the routine that writes the state (null: WriteStateFile).
void SetStateWriter(state_writer writer);

// ZDR level table: entry 0 is 0, entry i the code of the value
// (i - 1) x (upper - lower) / 254 + lower.
void BuildZdrTable(uint8_t table[256], float lower, float upper, const value_calib& calib);

// The bins of one ray through the table, with a zero pad byte for an odd
// count.
void TranslateRayBins(uint8_t* out, const uint8_t* bins, int count, const uint8_t* table);

// The ray header of slot q of a sweep.
void SetRayHeader(ray_header* ray, const rainbow_sweep& sweep, int scan_code, int q, int bins);

// The ingest data files of the file's sweeps under the volume prefix, which
// must name no files yet.  On a failure the files made so far are removed
// and false is returned.
bool WriteSweepFiles(const uint8_t* rays, const char* volume_prefix, const ingest_header& ingest,
                     const rainbow_scan_header& header);

// The volume's name prefix: the place's prefix and the stamped name of the
// site code and volume time.  False when the time does not make a name.
bool VolumePrefix(char* out, std::size_t size, const char* prefix, const ingest_header& ingest);

// Writes the raw product of the volume to output_path: 0, or 1 after
// reporting the failure.  Nothing is removed.
int GenerateRawProduct(const char* output_path, ingest_header* ingest, const char* volume_prefix,
                       const char* label);

// The whole run for one file; returns the exit status.
int ProcessRainbowFile(const rainbow_options& options, rainbow_place* place);

// "-rerun": writes the saved volume; returns the exit status.
int RerunSavedState(const rainbow_options& options, rainbow_place* place);

// The program after its start-up: the option checks, the private place,
// then "-rerun" or the file; returns the exit status.
int RunRainbowImport(const rainbow_options& options);
