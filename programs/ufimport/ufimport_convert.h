// ufimport's conversion of one Universal Format file into a raw product,
// and the program's work after its start-up.
//
// The ingest data files of a run live in the run's private temporary
// directory.
#pragma once

#include <cstdio>

#include "product/uf_records.h"
#include "ufimport_conf.h"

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
