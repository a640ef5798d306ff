// One run of each of the sixteen programs on inputs made at test time, big
// enough that memory and time matter, for the tests that run every program
// the same way (memory limits, signals), and snapshots of the directories a
// run may change.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/program_runner.h"

namespace progcases {

namespace fs = std::filesystem;

// The work directory of one program: in/ (its inputs), conf/ (NIMB_CONFIG,
// where some programs keep a state file too), temp/ (NIMB_TEMP) and out/
// (its output, alone there after a successful run); root/ is NIMB_ROOT.
struct work {
    progrun::workspace w;
    fs::path in, out;
    std::string at(const std::string& name) const { return (in / name).string(); }
};

// Makes the work directory "/tmp/<tag>_XXXXXX" with in/ and out/.
work make_work(const std::string& tag);

// Runs a shell command in the work directory with the programs' environment,
// for making the inputs; fails the test with its output when it fails.
void make(const work& k, const std::string& command);

// Writes conf/<program>.conf.
void conf(const work& k, const std::string& program, const std::vector<std::string>& lines);

// A Rainbow scan file in/<name> of 4 sweeps of 360 rays of 600 bins, its
// data type f9 (0 V, 1 dBZ, 2 W) also its rays' seed unless seed is given;
// z_only: its sweeps record reflectivity alone; minute: of the volume time;
// radar_id: its H8 label.
void rainbow_scan(const work& k, const std::string& name, int f9, bool z_only = false, int minute = 20,
                  const std::string& radar_id = "RB1", int seed = -1);

// rainbowimport's configuration of the Rainbow runs (site RB1, a task of the
// three types Z, V, W), with more lines after it.
void rainbow_conf(const work& k, const std::vector<std::string>& more = {});

// One program's run: how its inputs are made, its arguments ("@" stands
// for the work directory), its standard input (a file under in/, or none)
// and its output (a file under out/, or "" for standard output).
struct program_case {
    const char* name;
    const char* program;
    void (*setup)(const work&);
    std::vector<std::string> args;
    const char* stdin_name;
    const char* output;
};

void PrintTo(const program_case& c, std::ostream* os);

// The sixteen programs, each on its own input; rainbowimport's run is the one
// that completes a volume whose first two files were filed by the setup.
const std::vector<program_case>& program_cases();

// The arguments of a case with "@" replaced by the work directory.
std::vector<std::string> arguments(const std::vector<std::string>& args, const fs::path& dir);

// A run's output: its file under out/, or for a case without one what it
// wrote on standard output.
std::string output_of(const program_case& c, const work& k, const progrun::run_result& r);

// The names in out/, sorted.
std::vector<std::string> out_entries(const work& k);

// Every entry under a directory: a file by its size and a hash of its
// bytes, a directory or a link by a mark of its own.
using snapshot = std::map<std::string, std::string>;
snapshot take(const fs::path& dir);

// What a run may change and a test puts back: in/, conf/ and temp/.
inline constexpr const char* WATCHED[] = {"in", "conf", "temp"};
using watched = std::map<std::string, snapshot>;
watched take_all(const fs::path& dir);

// The names whose entries differ between two states.
std::string differences(const watched& a, const watched& b);

// Copies the watched directories from one work directory to another, with
// the directories' modes (a private directory is 0700).
void copy_watched(const fs::path& from, const fs::path& to);

}  // namespace progcases
