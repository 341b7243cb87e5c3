#pragma once
// The configuration file orvanex.ini: one binary record of 16792 bytes.
//
//   offset  size   content
//   0       16340  Methods[0..9], ten MethodRecords
//   16340   210    MethodNames[0..9], ten text fields of 21 bytes
//   16550   1      MethodCount (0..9)
//   16551   1      CurrentMethod (0..MethodCount)
//   16552   240    Settings
//
// No header, signature or version; a longer file is read only as far as its
// first record.

#include "file_result.h"
#include "model/record.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvanex {

constexpr const char* ConfigurationFileName = "orvanex.ini";
constexpr std::size_t ConfigurationMethodsOffset = 0;
constexpr std::size_t ConfigurationNamesOffset = MethodList::Capacity * MethodRecord::FileSize;
constexpr std::size_t ConfigurationNameSize = 21;
constexpr std::size_t ConfigurationCountOffset =
    ConfigurationNamesOffset + MethodList::Capacity * ConfigurationNameSize;
constexpr std::size_t ConfigurationCurrentOffset = ConfigurationCountOffset + 1;
constexpr std::size_t ConfigurationSettingsOffset = ConfigurationCurrentOffset + 1;
constexpr std::size_t ConfigurationFileSize = ConfigurationSettingsOffset + Settings::FileSize;
static_assert(ConfigurationFileSize == 16792);

std::vector<std::uint8_t> EncodeConfiguration(const MethodList& methods, const Settings& settings);

// Decodes the first record of `bytes`. Fails (returns false, outputs
// unchanged, `problem` says why) when the record is incomplete. Values that
// would make the program misbehave are replaced and described in
// `corrections` (empty when none): a MethodCount above 9, a CurrentMethod above
// MethodCount, an electrode count other than 2 to 4, an axis partition outside
// 2 to 255, a period of a method in use that the dialogs would refuse (not
// PeriodInRange: not positive or below 0.1 ms). The mark type is kept as
// stored, also one the graph setup dialog has no button for.
bool DecodeConfiguration(std::span<const std::uint8_t> bytes, MethodList& methods,
                         Settings& settings, std::string& problem, std::string& corrections);

// Start-up: reads `path` into the method list and the settings and makes
// Methods[CurrentMethod] the current record.
// - Missing file: the defaults, silently (status Missing, no message).
// - A file that cannot be read or is shorter than one record: the defaults, and
//   status Failed with the message to show once. No half-read value is used.
// - Values out of range: corrected, status Corrected with the message.
FileResult ReadConfiguration(Document& doc, const std::string& path = ConfigurationFileName);

// Where command 107 writes: StartDirectory + "/orvanex.ini", never with a
// doubled separator.
std::string ConfigurationPath(const std::string& startDirectory);

// Command 107's file part: stores the current record into its method slot and
// replaces the configuration file at ConfigurationPath(doc.StartDirectory)
// atomically. A failure leaves the previous file intact and says why.
FileResult WriteConfiguration(Document& doc);

} // namespace orvanex
