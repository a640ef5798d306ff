// ufimport's conversion of one Universal Format file into a raw product,
// and the program's work after its start-up.
//
// The ingest data files of a run live in a private directory (mkdtemp, mode
// 0700) under NIMB_TEMP or "/tmp/", so that no other user or concurrent run
// can plant, read or delete them; the directory is removed on every exit
// path, the signal-driven exits included (an exit handler).
#pragma once

#include <cstdio>

#include "uf_records.h"
#include "ufimport_conf.h"

// Longest NIMB_TEMP accepted.
inline constexpr int UF_TEMP_PREFIX_LIMIT = 80;

// The whole input in memory: mapped when it is a regular file, else read.
// Returns false (after logging) when it cannot be had.
bool LoadUfInput(std::FILE* input, uf_source* source);

// First pass, ingest header, second pass, raw product, clean-up.  Returns
// only on success; every failure is logged and ends the program with
// status 1.
void ConvertUf(uf_source* input, const char* output_path);

// Everything after the start-up: the verbose line, the option checks, the
// input file, ConvertUf.  Returns the exit status.
int RunUfImport(const uf_options& options);

// Creates the run's private directory under NIMB_TEMP or "/tmp/" and
// registers its removal at exit.  Returns its path with a trailing "/", or
// null after logging why it could not be made.
const char* MakePrivateTempDir();

// Removes the private directory and whatever it holds (nothing when none
// was made).  Runs at exit.
void RemovePrivateTempDir();
