/*
 * Packs the method list and the settings into one fixed-size record and unpacks them again,
 * repairing out-of-range values on the way in. ReadConfiguration fetches the bytes, lets
 * DecodeConfiguration check them and fills the Document with the result or with defaults;
 * WriteConfiguration goes the other way through EncodeConfiguration. Corrections gathered while
 * decoding do not make the load fail: they come back as one message with the status Corrected.
 */
#include "config_file.h"

#include "file_io.h"
#include "model/record_io.h"
#include "model/utf8.h"
#include "paths.h"

namespace orvanex {

namespace {

void Note(std::string& list, const std::string& item) {
    if (!list.empty()) list += "; ";
    list += item;
}

} // namespace

std::vector<std::uint8_t> EncodeConfiguration(const MethodList& methods, const Settings& settings) {
    // The vector starts zeroed, so any byte that no field writes is 0 in the file.
    std::vector<std::uint8_t> bytes(ConfigurationFileSize);
    // Every slot is written, also those above MethodCount, which keeps all offsets independent of
    // how many methods are in use.
    for (int i = 0; i < MethodList::Capacity; ++i) {
        WriteMethodRecord(methods.Methods[i],
                          bytes.data() + ConfigurationMethodsOffset + i * MethodRecord::FileSize);
        WriteTextField(methods.MethodNames[i].str(), ConfigurationNameSize,
                       bytes.data() + ConfigurationNamesOffset + i * ConfigurationNameSize);
    }
    bytes[ConfigurationCountOffset] = methods.MethodCount;
    bytes[ConfigurationCurrentOffset] = methods.CurrentMethod;
    WriteSettings(settings, bytes.data() + ConfigurationSettingsOffset);
    return bytes;
}

bool DecodeConfiguration(std::span<const std::uint8_t> bytes, MethodList& methods,
                         Settings& settings, std::string& problem, std::string& corrections) {
    corrections.clear();
    // Only too few bytes are refused. `problem` is set here alone, so it has meaning only when the
    // function returns false.
    if (bytes.size() < ConfigurationFileSize) {
        problem = bytes.empty() ? "the file is empty"
                                : "the file is shorter than one configuration record (" +
                                      std::to_string(bytes.size()) + " of " +
                                      std::to_string(ConfigurationFileSize) + " bytes)";
        return false;
    }
    const std::uint8_t* b = bytes.data();
    // Decoding goes into locals, so a refused record leaves the caller's methods and settings
    // untouched.
    MethodList list;
    for (int i = 0; i < MethodList::Capacity; ++i) {
        list.Methods[i] =
            ReadMethodRecord(b + ConfigurationMethodsOffset + i * MethodRecord::FileSize);
        list.MethodNames[i].Set(ReadTextField(
            b + ConfigurationNamesOffset + i * ConfigurationNameSize, ConfigurationNameSize));
    }
    list.MethodCount = b[ConfigurationCountOffset];
    list.CurrentMethod = b[ConfigurationCurrentOffset];
    Settings s = ReadSettings(b + ConfigurationSettingsOffset);

    // MethodCount serves as the highest usable index, not as a number of entries: the period loop
    // below includes it. A stored 12 therefore becomes 9, the last slot.
    if (list.MethodCount >= MethodList::Capacity) {
        Note(corrections, "the method count " + std::to_string(list.MethodCount) + " became 9");
        list.MethodCount = MethodList::Capacity - 1;
    }
    // Has to follow the count's correction. With count 12 and current 11, the count drops to 9
    // first and the current method then follows to 9; checked the other way round, 11 would pass
    // and point beyond the list.
    if (list.CurrentMethod > list.MethodCount) {
        Note(corrections, "the current method " + std::to_string(list.CurrentMethod) + " became " +
                              std::to_string(list.MethodCount));
        list.CurrentMethod = list.MethodCount;
    }
    // Slots above MethodCount are not checked and keep whatever period the file held.
    for (int i = 0; i <= list.MethodCount; ++i) {
        MethodRecord& m = list.Methods[i];
        // The shortest period the dialogs take (a 6-byte real also holds
        // periods they refuse, down to 3e-39 s).
        if (!PeriodInRange(m.Period)) {
            // The text spells out the default period that the next statement assigns, so the two
            // must change together. The name is converted to UTF-8 before it enters the message.
            Note(corrections, "the period of method \"" +
                                  TextForMessage(Cp1252ToUtf8(list.MethodNames[i].str())) +
                                  "\" became 0.01 s");
            m.Period = MethodRecord{}.Period;
        }
    }
    const Settings defaults;
    if (s.Electrodes < 2 || s.Electrodes > 4) {
        Note(corrections, "the electrode count " + std::to_string(s.Electrodes) + " became " +
                              std::to_string(defaults.Electrodes));
        s.Electrodes = defaults.Electrodes;
    }
    if (s.Graph.AxisPartition < 2 || s.Graph.AxisPartition > 255) {
        Note(corrections, "the axis partition " + std::to_string(s.Graph.AxisPartition) +
                              " became " + std::to_string(defaults.Graph.AxisPartition));
        s.Graph.AxisPartition = defaults.Graph.AxisPartition;
    }
    // Any mark type is kept: every number draws some pen (an unknown one
    // solid), and the graph setup dialog then checks no radio button.

    methods = list;
    settings = s;
    return true;
}

FileResult ReadConfiguration(Document& doc, const std::string& path) {
    std::vector<std::uint8_t> bytes;
    FileResult read = ReadFilePrefix(path, ConfigurationFileSize, bytes);
    MethodList methods;
    Settings settings;
    std::string problem;
    std::string corrections;
    bool decoded = false;
    if (read.ok()) decoded = DecodeConfiguration(bytes, methods, settings, problem, corrections);

    // A failed read and a refused record both end in defaults. A missing file is reported by
    // status alone, with no message; otherwise the reason comes from the decoder if the read
    // succeeded, and from the read itself if not.
    if (!decoded) {
        ResetToDefaults(doc);
        if (read.status == FileStatus::Missing) return {FileStatus::Missing, {}};
        const std::string why = read.ok() ? CannotReadMessage(path, problem) : read.message;
        return FileResult::Failure(why + " The default methods and settings are used.");
    }

    doc.Methods = methods;
    doc.Config = settings;
    // The index needs no check here, because decoding has already limited CurrentMethod to
    // MethodCount and that to the last slot.
    doc.Current = doc.Methods.Methods[doc.Methods.CurrentMethod];
    if (!corrections.empty())
        return {FileStatus::Corrected, "The configuration file \"" + TextForMessage(path) +
                                           "\" held values out of range: " + corrections + "."};
    return FileResult::Success();
}

std::string ConfigurationPath(const std::string& startDirectory) {
    return JoinPath(startDirectory, ConfigurationFileName);
}

FileResult WriteConfiguration(Document& doc) {
    // Must come before the encoding, which takes its bytes from doc.Methods and never looks at
    // doc.Current.
    StoreCurrentMethod(doc);
    const std::vector<std::uint8_t> bytes = EncodeConfiguration(doc.Methods, doc.Config);
    return WriteFileAtomically(ConfigurationPath(doc.StartDirectory), bytes);
}

} // namespace orvanex
