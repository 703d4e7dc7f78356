// The folder the drives go to: which of its files are the logger's own, how
// a new drive is named and numbered, and the rule that keeps the disk from
// filling by removing the oldest drives.
//
// A drive is STAMP.csv, its pass log, and STAMP.trace.txt, its line trace,
// when one was asked for. STAMP is the drive's start in UTC,
// 2027-01-04T081502Z, with -2, -3 ... up to -999 after it for a drive whose
// name an earlier one took (two starts within a second, or a clock set back
// to a time a drive already has). Only names of exactly this form are the
// logger's own: every other file, and a folder of any name, stays as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "platform/wall_clock.h"

// Room for a folder's path and a drive's name in it.
constexpr size_t DRIVE_PATH_SIZE = 512;
// The longest folder path taken: a drive's file name fits behind it.
constexpr size_t DRIVE_FOLDER_MAX = DRIVE_PATH_SIZE - 64;
// "2027-01-04T081502Z-999" and its zero.
constexpr size_t DRIVE_STEM_SIZE = 24;

constexpr char DRIVE_LOG_EXTENSION[] = ".csv";
constexpr char DRIVE_TRACE_EXTENSION[] = ".trace.txt";

// What a drive's file name says.
struct drive_name {
    char stem[DRIVE_STEM_SIZE];  // the name without its extension
    unsigned suffix;             // 1 without one, else 2 to 999
};

enum drive_file_kind {
    DRIVE_FILE_NONE,   // not one of the logger's files
    DRIVE_FILE_LOG,    // STAMP.csv
    DRIVE_FILE_TRACE,  // STAMP.trace.txt
};

// Which of a drive's files the name in the folder is, its stem and suffix
// into *name; DRIVE_FILE_NONE (name untouched) for any other name.
drive_file_kind drive_file_of(const char *file_name, drive_name *name);

// True when a is an earlier drive than b: by its start, then its suffix.
bool drive_before(const drive_name &a, const drive_name &b);

// The stem of a drive that starts at `local` (a wall clock's reading, taken
// to UTC), with the suffix (1: none).
void drive_stem_of(const wall_time &local, unsigned suffix, char *stem);

// folder/stem followed by the extension, into path (DRIVE_PATH_SIZE).
void drive_path_of(const char *folder, const char *stem, const char *extension, char *path);

// The drive logs (STAMP.csv) in the folder: false with the reason when the
// folder cannot be read.
bool drive_logs_count(const char *folder, unsigned *count, file_error *error);

// The earliest drive in the folder but the one named `except` (null: none
// spared), by its log or its trace, into *oldest; false when there is none
// or the folder cannot be read (error's reason then not empty).
bool drive_oldest(const char *folder, const char *except, drive_name *oldest, file_error *error);

// Removes the drive's log and trace; the bytes they held into *freed. False
// when neither could be removed.
bool drive_remove(const char *folder, const char *stem, uint64_t *freed);

// How much of the disk is kept free: a share of the file system in
// hundredths of a per cent, or a number of bytes, or the default, the
// smaller of 5 % and 200 MB.
struct keep_free {
    bool share;
    bool by_default;
    uint64_t value;  // bytes, or hundredths of a per cent
};
constexpr uint64_t KEEP_FREE_DEFAULT_BYTES = 200000000;
constexpr uint64_t KEEP_FREE_DEFAULT_SHARE = 500;
uint64_t keep_free_bytes(const keep_free &keep, uint64_t total_bytes);

// What making room found and did.
struct room_report {
    uint64_t free_bytes;  // free afterwards
    uint64_t keep_bytes;  // what is kept free
    unsigned removed;     // drives removed, oldest first
    char first_removed[DRIVE_STEM_SIZE];
    char last_removed[DRIVE_STEM_SIZE];
    // Why the space or the folder could not be read, or which drive could
    // not be removed; empty when neither.
    file_error error;
};

enum room_outcome {
    ROOM_ENOUGH,     // the disk has what is kept free; nothing removed
    ROOM_MADE,       // drives were removed, and now it has
    ROOM_NONE,       // too little free even with every other drive removed (or
                     // the oldest one cannot be removed: error says so)
    ROOM_NOT_KNOWN,  // the space or the folder cannot be read: nothing removed
};

// Keeps the disk's free space at `keep`: removes the oldest drives, one at
// a time, the one named `current` (the drive being written) never, until
// that much is free.
room_outcome drive_make_room(const char *folder, const keep_free &keep, const char *current, room_report *report);
