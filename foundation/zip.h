// Unpacking zip archives: a whole archive into a folder (the AIT tool bundle), or the one entry a
// caller picks into a stream (a zipped update package).
//
// Archives come from outside and are not trusted. Before anything is written every entry name is
// checked: a name that is absolute, starts with a drive letter, holds a ".." component or a zero
// byte is refused and fails the extraction. Files and folders are made only below the
// destination, never through a link (a link already in the destination, or one an archive
// names, fails the extraction instead of being followed). An entry whose data does not match its
// declared size or checksum fails too. What was written before a failure stays.
//
// Entry names flagged as UTF-8 (or carrying a UTF-8 name field) are read as UTF-8, all others
// in the 8-bit "ANSI" code page.
#pragma once

#include <cstdint>

struct DataStream;

// 1 when every entry was extracted below `destination` (made when missing), 0 on the first
// failure. `topFolder` (KR_PATH_CAPACITY characters, or null) is emptied first and then receives
// the path of the archive's first top-level folder with a trailing separator, all separators in
// the platform's form; it stays empty when everything lies at the top.
int KR_Zip_extractAll(const char16_t* archive, const char16_t* destination, char16_t* topFolder);

// Phase 0: `value` is the name of an entry with data (const char16_t*); nonzero accepts it.
// Phase 1: `value` points to the accepted entry's size (const std::uint64_t*).
// Phase 2: `value` points to the bytes copied so far (const std::uint64_t*).
using KR_ZipProgress = int (*)(int phase, const void* value, void* context);

// Copies the first entry with data that `progress` accepts (null: the first entry with data)
// into `destination`, reporting its progress. 1 when it was copied or when no entry was
// accepted (nothing written); 0 when the archive cannot be read or the entry is damaged or
// cannot be written.
int KR_Zip_extractMatching(const char16_t* archive, DataStream* destination, KR_ZipProgress progress,
                           void* context);

// KR_Zip_extractMatching for an entry of at most maxBytes: an accepted entry that declares more
// (a zip bomb, or more than there is room for) fails with 0 before any of it is written or its
// size reported. An entry's data never passes its declared size.
int KR_Zip_extractMatchingAtMost(const char16_t* archive, DataStream* destination, std::uint64_t maxBytes,
                                 KR_ZipProgress progress, void* context);

// The sum of the sizes that the archive's entries declare: the most that KR_Zip_extractAll
// writes. 1, or 0 when the archive cannot be read (bytes is then 0).
int KR_Zip_declaredSize(const char16_t* archive, std::uint64_t* bytes);
