// libFuzzer target: the configuration file reader on arbitrary bytes. After
// its corrections nothing may point beyond the ten method slots, and what it
// accepts must write and read back to the same file image.

#include "files/config_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvanex;
    MethodList methods;
    Settings settings;
    std::string problem, corrections;
    if (!DecodeConfiguration(std::span(data, size), methods, settings, problem, corrections)) {
        if (problem.empty() || size >= ConfigurationFileSize) std::abort();
        return 0;
    }
    if (methods.MethodCount >= MethodList::Capacity || methods.CurrentMethod > methods.MethodCount)
        std::abort();
    if (settings.Electrodes < 2 || settings.Electrodes > 4) std::abort();
    if (settings.Graph.AxisPartition < 2 || settings.Graph.AxisPartition > 255) std::abort();
    for (int i = 0; i <= methods.MethodCount; ++i)
        if (!(methods.Methods[i].Period > 0)) std::abort();

    const std::vector<std::uint8_t> image = EncodeConfiguration(methods, settings);
    MethodList methods2;
    Settings settings2;
    if (!DecodeConfiguration(image, methods2, settings2, problem, corrections)) std::abort();
    // Corrected values need not be exact 6-byte reals, so compare file images.
    if (!corrections.empty() || EncodeConfiguration(methods2, settings2) != image) std::abort();
    return 0;
}
